#pragma once
// Converting builder-made documents through the registered component, as a caller would.

#include <memory>
#include <string>

#include "docforge/convert.h"
#include "platform/component/runtime.h"
#include "platform/wordproc/builder.h"

namespace docforge::testing {

inline constexpr const char* kWindow = "test.docx";
inline constexpr const char* kHead = "<?xml version='1.0' ?>\n<WordDoc>\n";
inline constexpr const char* kTail = "</WordDoc>\r";

inline std::shared_ptr<_Convert> newConvert() { return component::create<_Convert>(kConvertClassId); }

// One built document in its own application, and the text it holds after a conversion.
struct Converted {
    wordproc::Application app;
    wordproc::Document doc;
    bool ok = false;
    std::string text;  // the whole story, CR for paragraph marks

    // The text between the head and the closing tag; the whole text when they are missing.
    std::string body() const {
        const std::string head = kHead, tail = kTail;
        if (text.rfind(head, 0) != 0 || text.size() < head.size() + tail.size() ||
            text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
            return "<<no envelope>>" + text;
        return text.substr(head.size(), text.size() - head.size() - tail.size());
    }
};

inline Converted convertBuilt(wordproc::DocumentBuilder& builder, _Convert* convert = nullptr) {
    Converted c;
    c.app = wordproc::Application::create();
    c.doc = builder.build(c.app, kWindow);
    std::shared_ptr<_Convert> own;
    if (!convert) {
        own = newConvert();
        convert = own.get();
    }
    c.ok = convert->AssignDocument(c.app, kWindow) == component::VTrue && convert->ConvertToXML() == component::VTrue;
    c.text = c.doc.Content().Text();
    return c;
}

}  // namespace docforge::testing
