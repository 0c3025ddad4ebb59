#pragma once
// Private: the limits of a document's selections.


namespace xmlservice::detail {

struct DocData;

#pragma GCC visibility push(hidden)

// The work limit of a selection of the document: its own, or the process's default.
unsigned long selectionStepsOf(const DocData* data);
long selectionMillisecondsOf(const DocData* data);  // the same for the time limit

#pragma GCC visibility pop

}  // namespace xmlservice::detail
