#include "xmlservice/document.h"
