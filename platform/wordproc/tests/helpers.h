#pragma once
// Small helpers shared by the model's tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/wordproc/builder.h"

namespace wordproc::test {

// The error number a call raises, or 0 when it raises none.
inline long errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const component::Error& e) {
        return e.number;
    }
    return 0;
}

// The description of the error a call raises ("" when none).
inline std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const component::Error& e) {
        return e.description;
    }
    return {};
}

// A document whose story is `text` in Normal (CR separates paragraphs).
inline Document plain(Application& app, std::string_view text) {
    DocumentBuilder b;
    b.paragraph().text(text);
    return b.build(app, "plain.docx");
}

// Visible form of a story text: CR as "|", FF as "~", BEL as "#".
inline std::string show(std::string s) {
    for (auto& c : s) {
        if (c == '\r') c = '|';
        else if (c == '\f') c = '~';
        else if (c == '\a') c = '#';
    }
    return s;
}

}  // namespace wordproc::test
