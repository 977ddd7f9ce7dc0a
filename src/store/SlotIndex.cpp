#include "SlotIndex.h"

void TSlotIndex::Clear() {
    FTable.clear();
    FCount = 0;
    FUsed = 0;
}

quint32 TSlotIndex::Find(qint64 id) const {
    if (FTable.empty())
        return kNone;
    for (size_t i = Home(id);; i = (i + 1) & Mask()) {
        const TEntry& e = FTable[i];
        if (e.Slot == kNone)
            return kNone;
        if (e.Id == id && e.Slot != kErased)
            return e.Slot;
    }
}

void TSlotIndex::Insert(qint64 id, quint32 slot) {
    Q_ASSERT(slot <= kMaxSlot);
    if ((FUsed + 1) * 2 > FTable.size())
        Rebuild();
    size_t reusable = FTable.size();
    size_t i = Home(id);
    for (;; i = (i + 1) & Mask()) {
        TEntry& e = FTable[i];
        if (e.Slot == kNone)
            break;
        if (e.Slot == kErased) {
            if (reusable == FTable.size())
                reusable = i;
        } else if (e.Id == id) {
            e.Slot = slot;
            return;
        }
    }
    if (reusable == FTable.size())
        ++FUsed;
    else
        i = reusable;
    FTable[i] = {id, slot};
    ++FCount;
}

void TSlotIndex::Erase(qint64 id) {
    if (FTable.empty())
        return;
    for (size_t i = Home(id);; i = (i + 1) & Mask()) {
        TEntry& e = FTable[i];
        if (e.Slot == kNone)
            return;
        if (e.Id == id && e.Slot != kErased) {
            e.Slot = kErased;
            --FCount;
            return;
        }
    }
}

void TSlotIndex::Rebuild() {
    // Room for four times the ids there are: the table doubles while it fills,
    // and shrinks again after many erases.
    size_t size = 16;
    while (size < 4 * (FCount + 1))
        size *= 2;
    std::vector<TEntry> old(size);
    old.swap(FTable);
    FUsed = FCount;
    for (const TEntry& e : old)
        if (e.Slot != kNone && e.Slot != kErased) {
            size_t i = Home(e.Id);
            while (FTable[i].Slot != kNone)
                i = (i + 1) & Mask();
            FTable[i] = e;
        }
}
