// Why a conversion of the command line failed, as the programs report it.
#include "docforge/batch.h"

#include <exception>
#include <utility>

namespace docforge {

std::string conversionFailure(const std::string& path, const wordproc::Document& doc) {
    std::string why = "cannot convert " + path;
    if (doc.GrowthLimitReached()) {
        why += ": its rendering would be more than " + std::to_string(doc.GrowthLimit()) +
               " characters, the most this document may hold (ten times its package's unpacked size, at least " +
               std::to_string(wordproc::kMinGrowthLimit) + ")";
        return why;
    }
    // The conversion counts styles, sections and bookmarks in 16 bits.
    try {
        const std::pair<long, const char*> counts[] = {{doc.Styles().Count(), "styles"},
                                                       {doc.Sections().Count(), "sections"},
                                                       {doc.Bookmarks().Count(), "bookmarks"}};
        for (const auto& [count, what] : counts)
            if (count > 32767)
                return why + ": it has " + std::to_string(count) + " " + what +
                       ", more than the 32767 the conversion counts";
    } catch (const std::exception&) {
    }
    return why;
}

}  // namespace docforge
