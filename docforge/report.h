#pragma once
// The loss report: what a document's rendering leaves out or changes, one line a finding,
// each with the place of its first occurrence.

#include <string>
#include <vector>

#include "platform/wordproc/model.h"

namespace docforge {

class LossReport {
public:
    // Takes what the reading left out and where, from the document before its conversion.
    explicit LossReport(const wordproc::Document& doc);
    // Adds what the conversion of the same document left out: the tables it could not convert.
    void converted(const wordproc::Document& doc);
    // "KIND COUNT where: paragraph N (first words…)", one line a finding, LF ended.
    std::string text() const;

private:
    struct Table {
        std::string where;  // "paragraph N (first words…)"
        long rows = 0;
    };
    std::vector<std::string> lines_;
    std::vector<Table> tables_;
};

}  // namespace docforge
