#include "platform/wordproc/detail/properties.h"

namespace wordproc::detail {

const std::vector<std::string_view>& builtinPropertyNames() {
    static const std::vector<std::string_view> names = {"Title",
                                                        "Subject",
                                                        "Author",
                                                        "Keywords",
                                                        "Comments",
                                                        "Template",
                                                        "Last Author",
                                                        "Revision Number",
                                                        "Application Name",
                                                        "Last Print Date",
                                                        "Creation Date",
                                                        "Last Save Time",
                                                        "Total Editing Time",
                                                        "Number of Pages",
                                                        "Number of Words",
                                                        "Number of Characters",
                                                        "Security",
                                                        "Category",
                                                        "Format",
                                                        "Manager",
                                                        "Company",
                                                        "Number of Bytes",
                                                        "Number of Lines",
                                                        "Number of Paragraphs",
                                                        "Number of Slides",
                                                        "Number of Notes",
                                                        "Number of Hidden Slides",
                                                        "Number of Multimedia Clips",
                                                        "Hyperlink Base",
                                                        "Number of Characters (with spaces)",
                                                        "Content Type",
                                                        "Content Status",
                                                        "Language",
                                                        "Document Version"};
    return names;
}

std::vector<PropertyData> builtinProperties() {
    std::vector<PropertyData> out;
    // Follows the list above, so an index means the same property in both.
    for (auto n : builtinPropertyNames()) out.push_back({std::string(n), {}, false});
    return out;
}

}  // namespace wordproc::detail
