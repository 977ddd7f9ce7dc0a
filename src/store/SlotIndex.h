#pragma once

#include <QtGlobal>

#include <vector>

// Maps memo ids to slots of the memo tree. One flat table with linear probing:
// a node-based hash map spends most of the time of reading a large book's tree
// allocating and chasing its nodes. Ids of a book mostly run 1, 2, 3, … and the
// tree is read in id order, so ids keep their own order in the table: no
// collisions, and reading a book fills the table front to back instead of
// missing the cache at every memo.
class TSlotIndex {
public:
    static constexpr quint32 kNone = quint32(-1);
    static constexpr quint32 kMaxSlot = quint32(-3);

    void Clear();
    quint32 Find(qint64 id) const;
    // Adds the id, or gives it the new slot when it is there already. Slots go up
    // to kMaxSlot.
    void Insert(qint64 id, quint32 slot);
    void Erase(qint64 id);
    size_t Size() const { return FCount; }

private:
    // An erased entry stays as a marker until the next rebuild: moving the rest
    // of its run up instead would, with ids in their own order, walk the whole
    // run at every erase.
    static constexpr quint32 kErased = quint32(-2);

    struct TEntry {
        qint64 Id = 0;
        quint32 Slot = kNone; // kNone: free; kErased: erased
    };

    size_t Home(qint64 id) const { return size_t(quint64(id) ^ (quint64(id) >> 32)) & Mask(); }
    size_t Mask() const { return FTable.size() - 1; }
    void Rebuild();

    std::vector<TEntry> FTable; // a power of two in size, at most half of it in use
    size_t FCount = 0;          // ids in the index
    size_t FUsed = 0;           // entries not free: ids and erased markers
};
