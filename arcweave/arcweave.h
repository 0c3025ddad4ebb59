#pragma once
// The public interface of arcweave, the XLink resolver.

#include "arcweave/errors.h"
#include "arcweave/location.h"
#include "arcweave/solve_url.h"
#include "arcweave/xlinked_document.h"
