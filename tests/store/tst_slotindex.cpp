/*
 * Tests TSlotIndex, which maps 64-bit ids to 32-bit slot numbers, against std::unordered_map
 * driven by the same random inserts and erases. Three data rows vary how ids are spread. Each row
 * runs with its own fixed seed.
 */
#include "SlotIndex.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QtTest>

#include <unordered_map>

class TestSlotIndex : public QObject {
    Q_OBJECT
private slots:
    void emptyIndex();
    void randomOperationsMatchAMap_data();
    void randomOperationsMatchAMap();
};

void TestSlotIndex::emptyIndex() {
    TSlotIndex index;
    QCOMPARE(index.Find(1), TSlotIndex::kNone);
    index.Erase(1);
    QCOMPARE(index.Size(), size_t(0));
    index.Insert(0, 7);
    // Id 0 is an ordinary key, erasing a missing id does nothing, and a second insert of the same
    // id replaces its slot without growing the size.
    index.Insert(0, 8); // an id given again gets the new slot
    QCOMPARE(index.Size(), size_t(1));
    QCOMPARE(index.Find(0), 8u);
    index.Clear();
    QCOMPARE(index.Find(0), TSlotIndex::kNone);
}

// Removing entries from the middle of long probe runs, and from runs that wrap
// round the end of the table, is where an open-addressing table loses entries.
void TestSlotIndex::randomOperationsMatchAMap_data() {
    QTest::addColumn<int>("shape");
    QTest::newRow("consecutive ids") << 0;
    QTest::newRow("ids sharing their low bits") << 1; // all land on a few places
    QTest::newRow("any 64-bit ids") << 2;
}

void TestSlotIndex::randomOperationsMatchAMap() {
    QFETCH(int, shape);
    QRandomGenerator rng(4711 + shape);
    const auto randomId = [&]() -> qint64 {
        switch (shape) {
        case 0:
            return rng.bounded(3000);
        case 1:
            // Every id is a multiple of 4096, shifted by -2048, plus 0 to 7, so the low 12 bits
            // take only eight values and the ids crowd onto few places.
            return qint64(rng.bounded(8)) + qint64(rng.bounded(400)) * 4096 - 2048;
        default:
            return qint64(rng.generate64());
        }
    };
    TSlotIndex index;
    std::unordered_map<qint64, quint32> expected;
    std::vector<qint64> known;
    for (int step = 0; step < 20000; ++step) {
        // About two steps in five erase. Three in four of those erase a known id; the rest erase a
        // random id that may be absent.
        const bool erase = !known.empty() && rng.bounded(5) < 2;
        const qint64 id = erase && rng.bounded(4) ? known[rng.bounded(quint32(known.size()))]
                                                   : randomId();
        if (erase) {
            index.Erase(id);
            expected.erase(id);
        } else {
            const quint32 slot = rng.bounded(1000000u);
            index.Insert(id, slot);
            expected[id] = slot;
            known.push_back(id);
        }
        // Every thousand steps, checks the size and every id ever inserted. Ids erased since must
        // read kNone.
        if (step % 1000 == 999) {
            QCOMPARE(index.Size(), expected.size());
            for (qint64 k : known) {
                const auto it = expected.find(k);
                QCOMPARE(index.Find(k), it == expected.end() ? TSlotIndex::kNone : it->second);
            }
        }
    }
}

FOLIONEST_TEST_MAIN_CORE(TestSlotIndex)
#include "tst_slotindex.moc"
