// The positions of the rows that share one lookup key, in ascending order.
// Most keys belong to one row: its position is held in place, and only the
// positions of further rows go to a vector of their own, so a key of one row
// costs no allocation and the list takes 16 bytes.
//
// Invariant: when not empty, m_first is the smallest position and m_rest (if
// any) holds the others, ascending; empty, m_first is kNone and m_rest null
// or empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace data {

class PositionList {
public:
    PositionList() = default;
    PositionList(PositionList&&) noexcept = default;
    PositionList& operator=(PositionList&&) noexcept = default;

    bool empty() const { return m_first == kNone; }
    size_t size() const { return empty() ? 0 : 1 + restSize(); }
    //! The smallest position; only when not empty.
    size_t front() const { return m_first; }

    //! Adds a position above every one held.
    void pushBack(size_t position)
    {
        if (empty())
            m_first = position;
        else
            rest().push_back(position);
    }

    //! Adds a position wherever it belongs.
    void insert(size_t position)
    {
        if (empty()) {
            m_first = position;
            return;
        }
        if (position < m_first) {
            std::vector<size_t>& r = rest();
            r.insert(r.begin(), m_first);
            m_first = position;
            return;
        }
        std::vector<size_t>& r = rest();
        r.insert(std::lower_bound(r.begin(), r.end(), position), position);
    }

    //! Removes the position if it is held.
    void erase(size_t position)
    {
        if (empty())
            return;
        if (position == m_first) {
            if (restSize() == 0) {
                m_first = kNone;
            } else {
                m_first = m_rest->front();
                m_rest->erase(m_rest->begin());
            }
            return;
        }
        if (!m_rest)
            return;
        const auto it = std::lower_bound(m_rest->begin(), m_rest->end(), position);
        if (it != m_rest->end() && *it == position)
            m_rest->erase(it);
    }

    //! The row at `removed` is gone: every position above it moves down one.
    void shiftAfterRemoval(size_t removed)
    {
        if (!empty() && m_first > removed)
            --m_first;
        if (m_rest)
            for (size_t& p : *m_rest)
                if (p > removed)
                    --p;
    }

    //! Every position, ascending.
    std::vector<size_t> all() const
    {
        std::vector<size_t> out;
        if (!empty()) {
            out.push_back(m_first);
            if (m_rest)
                out.insert(out.end(), m_rest->begin(), m_rest->end());
        }
        return out;
    }

private:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    size_t restSize() const { return m_rest ? m_rest->size() : 0; }
    std::vector<size_t>& rest()
    {
        if (!m_rest)
            m_rest = std::make_unique<std::vector<size_t>>();
        return *m_rest;
    }

    size_t m_first = kNone;
    std::unique_ptr<std::vector<size_t>> m_rest;
};

} // namespace data
