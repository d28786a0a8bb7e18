// The positions of the rows that share one lookup key, in ascending order.
// Most keys belong to one row: its position is held in place, and only the
// positions of further rows go to a vector, so a key of one row costs no
// allocation of its own.
//
// Invariant: when not empty, m_first is the smallest position and m_rest
// holds the others, ascending.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace data {

class PositionList {
public:
    bool empty() const { return !m_hasFirst; }
    size_t size() const { return m_hasFirst ? 1 + m_rest.size() : 0; }
    //! The smallest position; only when not empty.
    size_t front() const { return m_first; }

    //! Adds a position above every one held.
    void pushBack(size_t position)
    {
        if (!m_hasFirst) {
            m_first = position;
            m_hasFirst = true;
        } else {
            m_rest.push_back(position);
        }
    }

    //! Adds a position wherever it belongs.
    void insert(size_t position)
    {
        if (!m_hasFirst || position < m_first) {
            if (m_hasFirst)
                m_rest.insert(m_rest.begin(), m_first);
            m_first = position;
            m_hasFirst = true;
            return;
        }
        m_rest.insert(std::lower_bound(m_rest.begin(), m_rest.end(), position), position);
    }

    //! Removes the position if it is held.
    void erase(size_t position)
    {
        if (!m_hasFirst)
            return;
        if (position == m_first) {
            if (m_rest.empty()) {
                m_hasFirst = false;
            } else {
                m_first = m_rest.front();
                m_rest.erase(m_rest.begin());
            }
            return;
        }
        const auto it = std::lower_bound(m_rest.begin(), m_rest.end(), position);
        if (it != m_rest.end() && *it == position)
            m_rest.erase(it);
    }

    //! The row at `removed` is gone: every position above it moves down one.
    void shiftAfterRemoval(size_t removed)
    {
        if (m_hasFirst && m_first > removed)
            --m_first;
        for (size_t& p : m_rest)
            if (p > removed)
                --p;
    }

    //! Every position, ascending.
    std::vector<size_t> all() const
    {
        std::vector<size_t> out;
        if (m_hasFirst) {
            out.push_back(m_first);
            out.insert(out.end(), m_rest.begin(), m_rest.end());
        }
        return out;
    }

private:
    size_t m_first = 0;
    bool m_hasFirst = false;
    std::vector<size_t> m_rest;
};

} // namespace data
