// Why a conversion of the command line failed, as the programs report it.
#include "docforge/batch.h"

namespace docforge {

std::string conversionFailure(const std::string& path, const wordproc::Document& doc) {
    std::string why = "cannot convert " + path;
    if (doc.GrowthLimitReached())
        why += ": its rendering would be more than " + std::to_string(doc.GrowthLimit()) +
               " characters, the most this document may hold (ten times its package's unpacked size, at least " +
               std::to_string(wordproc::kMinGrowthLimit) + ")";
    return why;
}

}  // namespace docforge
