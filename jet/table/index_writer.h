// Keeping a real index exact on every row write: find a key, insert an
// entry, remove an entry, in the tree of index pages (index_page.h).
//
// Invariants kept on every page this writes (the shape Access itself gives
// its indexes, checked against the corpus):
//  - entries of a page are sorted by key, then row; a page's entries fit it,
//    with the shared prefix stored once;
//  - an intermediate page lists its children in order: with one child, one
//    entry; with two or more, an entry for each but the last, which is the
//    tail page; each entry carries the key and row of the last entry under
//    its child;
//  - pages of one level are chained by their previous/next page numbers;
//  - the root page keeps its number (the table definition is not touched):
//    when it overflows its entries move into new pages below it.
// A page that overflows is split (in two; in more when its entries are
// large), the new pages taking the lower part and the old one keeping the
// upper part, so the entry in its parent stays right; a page left without
// entries is unlinked and given back.
//
// All page traffic goes through an IndexPageStore, which the write path
// implements on top of its atomic change. Index pages are written only by
// flush(); pages allocated on the way belong to that change, so an error
// before the commit takes them back with everything else. A store may keep
// parsed pages between changes (index_page_cache.h), each used when the file
// holds the bytes it was parsed from (compared where the store holds them,
// pageToCompare(), or read); the tree shares them until it changes a page
// (then it takes a page no one else holds out of the cache, else copies
// it), and a leaf that took one entry since it was read is written by moving
// that entry into its bytes (insertIntoIndexPage()), any other change by
// building the page anew. A tree loads the pages its lookups and changes
// pass through; the chain of tails below an intermediate page only where a
// change needs the last entry under its tail (a split or a removal among
// its children), not to insert below the tail.
#pragma once

#include "jet/value.h"
#include "jet/format/index_key.h"
#include "jet/format/index_page.h"
#include "jet/table/index_page_cache.h"
#include "jet/schema.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

class IndexPageStore {
public:
    virtual ~IndexPageStore() = default;
    virtual size_t pageSize() const = 0;
    //! The page as the current change sees it (pageSize() bytes).
    virtual const uint8_t* page(uint32_t pageNumber) = 0;
    //! The same bytes, to be compared with a parsed page's (never parsed):
    //! where the store can, without copying them first.
    virtual const uint8_t* pageToCompare(uint32_t pageNumber) { return page(pageNumber); }
    virtual void writePage(uint32_t pageNumber, const std::vector<uint8_t>& image) = 0;
    //! The page as the change sees it, to be changed in place (what page()
    //! gives, pageSize() bytes, written with the change); none where the
    //! store changes pages only through writePage().
    virtual uint8_t* pageToChange(uint32_t /*pageNumber*/) { return nullptr; }
    //! A page for the index to use from now on (its usage map updated).
    virtual uint32_t allocatePage() = 0;
    //! A page the index no longer uses (its usage map updated).
    virtual void releasePage(uint32_t pageNumber) = 0;
    //! Parsed pages kept between changes, or none (every page parsed afresh).
    virtual IndexPageCache* parsedPages() { return nullptr; }
};

//! The real indexes of a table, each once (logical indexes share them),
//! with unique set when any logical index over it is unique or primary.
std::vector<IndexDef> realIndexes(const TableDef& table);

//! Whether the index holds an entry for the row at all: not when it ignores
//! Nulls and every one of its columns is Null.
bool indexHoldsRow(const TableDef& table, const IndexDef& index, const Row& row);

//! Refuses a row the index does not allow, with a ConstraintError that names
//! the table and index: a Null in a primary or required index, or a key a
//! unique index already holds (for another row than `self`, when given);
//! and with an UnsupportedError when the index cannot be encoded at all.
void checkIndexConstraints(IndexPageStore& store, const std::string& file, const TableDef& table,
                           const IndexDef& index, const Row& row, const RowId* self = nullptr);
class IndexTree;
//! The same through a tree of the index that the caller goes on using.
void checkIndexConstraints(IndexTree& tree, const TableDef& table, const IndexDef& index, const Row& row,
                           const RowId* self = nullptr);
//! The same by the index's key plan (indexKeyPlan() of this table and
//! index); the row's key is left in tree.keyBuffer() when the index is unique.
void checkIndexConstraints(IndexTree& tree, const TableDef& table, const IndexDef& index, const IndexKeyPlan& plan,
                           const Row& row, const RowId* self = nullptr);
//! indexHoldsRow() by the index's key plan.
bool indexHoldsRow(const TableDef& table, const IndexDef& index, const IndexKeyPlan& plan, const Row& row);

class IndexTree {
public:
    IndexTree(IndexPageStore& store, uint32_t rootPage, uint32_t tablePage, std::string file);

    //! Forgets everything the tree loaded or learnt (pages, paths, the last
    //! lookup), as a tree just made holds nothing; its buffers stay, for a
    //! later change to reuse.
    void clear();
    //! clear(), then the tree of another index (or of the same one in
    //! another change): as if made anew with these arguments.
    void reset(IndexPageStore& store, uint32_t rootPage, uint32_t tablePage, const std::string& file);
    //! The store the tree works through from now on (pages it holds stay).
    void setStore(IndexPageStore& store)
    {
        m_store = &store;
        m_pageSize = store.pageSize();
    }

    //! Whether any entry has exactly this key.
    bool hasKey(const IndexKey& key);
    //! Rows of the entries with exactly this key, in row order.
    std::vector<RowId> rowsWithKey(const IndexKey& key);
    //! Adds an entry; UsageError when the very entry is already there or the
    //! row lies beyond what an entry can address, UnsupportedError when the
    //! key alone is too long for a page. Returns whether the key is new to
    //! the index (no other entry had it).
    bool insert(const IndexKey& key, RowId row);
    //! Removes an entry; CorruptError when the index lacks it.
    void remove(const IndexKey& key, RowId row);
    //! Whether the index holds exactly this entry.
    bool contains(const IndexKey& key, RowId row);
    //! Removes the row's entry under the first of the keys the index holds
    //! it with (the variants indexKeyVariants() gives); CorruptError when none.
    void removeAny(const std::vector<IndexKey>& keys, RowId row);

    //! Writes every changed page through the store and releases the pages
    //! the index no longer uses. Call after the operations.
    void flush();

    //! Room for the caller's key of the next operation, kept with the tree's
    //! other buffers from one change to the next (never read by the tree).
    IndexKey& keyBuffer() { return m_keyBuffer; }

private:
    // A page as this tree sees it: the parsed page, shared with the cache,
    // until the tree changes it; then a copy of its own.
    struct Node {
        std::shared_ptr<const CompactIndexPage> base;
        std::shared_ptr<CompactIndexPage> own; // held by this node alone
        bool dirty = false;
        // The one change made since the page was read: an entry inserted at
        // this position (flush() then moves bytes instead of building the page).
        std::optional<size_t> insertedAt;
        // Where `base` came from: a page no one else holds is taken out of
        // the cache to be changed, not copied.
        IndexPageCache* cache = nullptr;

        const CompactIndexPage& page() const { return own ? *own : *base; }
        CompactIndexPage& edit();
    };
    struct Step {
        uint32_t page;
        size_t child;
    };

    struct LastEntry {
        KeyView key;
        RowId row;
    };

    //! The page, loaded once per tree; an intermediate page as read, its tail open.
    Node& node(uint32_t pageNumber);
    Node* findNode(uint32_t pageNumber);
    Node& addNode(uint32_t pageNumber, Node&& n);
    //! Forgets a page given back (its node stays empty where it was).
    void dropNode(uint32_t pageNumber);
    //! The page with an entry for every child, its tail's included (see
    //! index_writer.cpp): loads the tail chain where the tail is open.
    Node& complete(uint32_t pageNumber);
    //! The last entry under the open tail of an intermediate page.
    LastEntry lastEntryUnder(uint32_t parent);
    //! Fills `path` with the steps from the root to the leaf for the entry.
    void descend(KeyView key, RowId row, uint32_t& leaf, std::vector<Step>& path);
    //! Brings the parents' entries for the pages above `changedLevel` in step
    //! with their children's last entries; true when an entry that takes
    //! room on its page changed (it may now be longer than the page holds).
    bool refreshMaxUpward(const std::vector<Step>& path, size_t changedLevel);
    size_t packedSize(const Node& n) const;
    size_t position(const Node& leaf, KeyView key, RowId row) const;
    bool holds(const Node& leaf, size_t at, KeyView key, RowId row) const;
    //! Splits every page on the path, from `fromLevel` up to the root, that
    //! holds more than a page can take.
    void splitUpward(std::vector<Step>& path, size_t fromLevel);
    void removeEmpty(std::vector<Step>& path);

    IndexPageStore* m_store;
    size_t m_pageSize; // the store's, asked once
    uint32_t m_root;
    uint32_t m_tablePage;
    std::string m_file;
    // The pages loaded, in the order they were: stored where they stay put.
    std::deque<Node> m_nodeStore;
    std::vector<std::pair<uint32_t, Node*>> m_nodes;
    // A row write loads a handful of pages, found by a look along m_nodes; a
    // tree that takes many entries (an index built over a whole table) loads
    // thousands, found through this map once there are more than a few.
    std::unordered_map<uint32_t, Node*> m_nodeIndex;
    std::vector<uint32_t> m_released;
    // Paths kept between operations: of the entry being inserted or removed,
    // and of a lookup made on the way (hasKey() during an insert).
    std::vector<Step> m_changePath;
    std::vector<Step> m_lookupPath;
    // The last lookup (rowsWithKey()), when no entry had its key and nothing
    // changed since: its key, and the leaf and place where an entry with the
    // key goes (m_lookupPath leads there). A unique index's check and the
    // insert that follows it descend once.
    bool m_keyMissing = false;
    IndexKey m_missingKey;
    uint32_t m_missingLeaf = 0;
    size_t m_missingAt = 0;
    IndexKey m_keyBuffer;
};

} // namespace jet
