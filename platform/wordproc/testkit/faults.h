#pragma once
// Failure injection for tests of callers: make a model member raise component::Error.

#include <string_view>

#include "platform/wordproc/model.h"

namespace wordproc::testkit {

// After `calls` more calls that succeed, the member raises Error 4198 ("Injected failure of
// <member>"): once, or on every call from then on when `persistent`. Members: "Find.Execute",
// "Selection.WholeStory", "Selection.Paste", "Selection.Cut", "Selection.TypeText",
// "Selection.Text", "Selection.MoveLeft", "Selection.MoveRight", "Selection.MoveUp",
// "Selection.MoveDown", "Selection.HomeKey", "Selection.EndKey", "Selection.GoTo",
// "Selection.Collapse", "Selection.InsertBefore", "Selection.InsertAfter", "Selection.Style"
// (setting it), "Range.Style", "Font.Bold", "Font.Italic", "Font.Underline" (setting them),
// "Styles.Add", "Borders.Item", "Border.LineStyle", "Tables.Item", "Table.Select",
// "Table.Delete", "DocumentProperty.Value".
void failAfter(const Application& app, std::string_view member, long calls, bool persistent = false);
// Removes every injected failure.
void clearFailures(const Application& app);

}  // namespace wordproc::testkit
