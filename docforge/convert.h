#pragma once
// The Convert component: given a word-processor application and the name of a document's
// window, rewrites that document in place into its XML rendering. Created through the
// component runtime by kConvertClassId.

#include <string>

#include "platform/component/error.h"
#include "platform/component/object.h"
#include "platform/wordproc/model.h"

namespace docforge {

// Identities of the class, its dual interface _Convert and its type library.
inline constexpr const char* kConvertClassId = "{69C046F6-F39D-11D3-89BF-444553540000}";
inline constexpr const char* kConvertInterfaceId = "{845D7FEF-F818-11D3-89BF-444553540000}";
inline constexpr const char* kConvertTypeLibraryId = "{3F13B894-DB50-11D3-89BC-444553540000}";
inline constexpr const char* kConvertName = "docforge.Convert";

// The interface, members in their fixed order. Neither method changes its
// arguments, shows, logs or raises anything: every failure is the answer False.
class _Convert : public component::Object {
public:
    // Activates the window named sNewDoc of wdNewApp and holds its document for one conversion.
    virtual component::VBool AssignDocument(const wordproc::Application& wdNewApp, const std::string& sNewDoc) = 0;
    // Rewrites the assigned document (Word's active document) into its XML rendering.
    virtual component::VBool ConvertToXML() = 0;
};

}  // namespace docforge
