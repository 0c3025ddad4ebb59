#pragma once
// Visibility of the arcweave library's exported declarations (the library builds hidden).

#define ARCWEAVE_EXPORT __attribute__((visibility("default")))
