// Row filters: the filter expressions a cursor's Filter takes, parsed once
// and then evaluated per row.
//
// Syntax (that of ADO's Filter):
//   expression := term { OR term }
//   term       := factor { AND factor }
//   factor     := "(" expression ")" | column operator value
//   column     := a name, or a name in [brackets]
//   operator   := = | <> | < | > | <= | >= | LIKE
//   value      := 'text' ('' is a quote) | number | #date#
// Keywords ignore letter case. LIKE takes a text whose * and % match any run
// of characters. Texts compare as the database compares text (text_key.h);
// a number column compares with a number (or a text holding one), a date
// column with a #date# (or a text holding one), yes/no with True/False. A
// column without a value passes no comparison.
// A malformed expression, an unknown column or a value that the column
// cannot be compared with is an EOleException naming what is wrong.
#pragma once

#include "data/field_kind.h"

#include <memory>
#include <string>
#include <vector>

namespace data {

class RowFilter {
public:
    RowFilter(const std::string& expression, const std::vector<FieldDef>& fields);
    ~RowFilter();
    RowFilter(const RowFilter&) = delete;
    RowFilter& operator=(const RowFilter&) = delete;

    bool passes(const jet::Row& row) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
};

} // namespace data
