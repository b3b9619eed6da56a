// Random archives, some with scrambled data and gaps, put through random
// insertions, removals and swaps and checked after each step against a model
// held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

// A fixed seed lets the same build repeat the same run. Another standard library may draw other
// numbers from it, since the distributions are not specified to the bit.
constexpr std::uint32_t kSeed = 20240611;
constexpr int kSteps = 200;
// 200 steps at 40 per archive make five archives, rounds 0 to 4.
constexpr int kStepsPerArchive = 40;

class RoundTrip {
public:
    explicit RoundTrip(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. n must be at least 1, as an empty range is undefined for the distribution.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool Chance(int percent) { return Below(100) < percent; }

    std::string Name() {
        // One name in twenty has 260 to 299 characters, more than the 256 bytes that come before
        // the offset in a record.
        if (Chance(5)) return std::string(260 + Below(40), static_cast<char>('a' + Below(26)));
        std::string name;
        const int parts = 1 + Below(2);
        for (int p = 0; p < parts; ++p) {
            if (p > 0) name += '\\';
            for (int i = 0, len = 1 + Below(8); i < len; ++i) {
                // Bytes from 0xC0 to 0xFF are negative where char is signed, so names also try
                // code that widens or compares characters.
                name += Chance(10) ? static_cast<char>(0xC0 + Below(64)) : static_cast<char>('a' + Below(26));
            }
        }
        return name + (Chance(50) ? ".sti" : ".edt");
    }

    Item RandomItem(bool withTail) {
        Item item{Name(), Chance(20) ? Bytes{} : Pattern(static_cast<std::size_t>(1 + Below(40)),
                                                          static_cast<std::uint8_t>(Below(256)))};
        // Entries put in by an edit keep the default tail, because InsertEntry is not handed one.
        if (withTail) item.tail = TailOf(static_cast<std::uint8_t>(Below(256)));
        return item;
    }

private:
    std::mt19937 rng_;
};

class RoundTripTest : public MemoryTest {};

TEST_F(RoundTripTest, RandomEditsKeepEveryEntry) {
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    RoundTrip random(kSeed);
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    int step = 0;
    for (int round = 0; step < kSteps; ++round) {
        // Every other archive breaks table order and has gaps.
        const bool sound = round % 2 == 0;
        std::vector<Item> model;
        for (int i = 0, n = random.Below(7); i < n; ++i) model.push_back(random.RandomItem(true));
        // Rounds 0, 1 and 4 use a created header and rounds 2 and 3 a foreign one, so both kinds
        // meet sound and unsound layouts.
        BuildOptions options{.header = round % 4 < 2 ? CreatedHeader("R.SLF", "r\\") : ForeignHeader()};
        if (!sound) {
            for (std::size_t k = 0; k < model.size(); ++k) {
                options.order.push_back(k);
                options.gaps.push_back(static_cast<std::size_t>(random.Below(5)));
            }
            // A generator of its own, seeded by the round, leaves the sequence behind the names
            // and edits undisturbed.
            std::shuffle(options.order.begin(), options.order.end(), std::mt19937(kSeed + round));
            options.gapAfter = static_cast<std::size_t>(random.Below(5));
        }
        const Bytes header = options.header;
        std::size_t size = BuildAt(archive, model, options).bytes.size();

        for (int s = 0; s < kStepsPerArchive && step < kSteps; ++s, ++step) {
            const int n = static_cast<int>(model.size());
            const auto count = static_cast<std::uint16_t>(n);
            const int pick = random.Below(100);
            std::string what;
            std::function<void()> edit;
            std::vector<Item> next = model;
            // Of 100 draws, 45 insert, 30 remove and 25 swap. An empty archive can only be
            // inserted into, and with a single entry a swap becomes a removal.
            if (n == 0 || pick < 45) {
                // Gives -1 to n - 1, where -1 means in front of the first row; the model therefore
                // inserts at row + 1.
                const int row = random.Below(n + 1) - 1;
                const Item added = random.RandomItem(false);
                WriteAll(source, added.data);
                what = "insert " + std::to_string(added.data.size()) + " bytes after row " + std::to_string(row);
                // The edit runs after this block has ended, so row and name are captured by value;
                // the references are to variables that are still alive then.
                edit = [&, row, name = added.name] { InsertEntry(archive, source, name, count, row); };
                next.insert(next.begin() + (row + 1), added);
                size += added.data.size() + kRecord;
            } else if (n < 2 || pick < 75) {
                const int row = random.Below(n);
                what = "remove row " + std::to_string(row);
                edit = [&, row] { RemoveEntry(archive, row, count); };
                next.erase(next.begin() + row);
                size -= model[static_cast<std::size_t>(row)].data.size() + kRecord;
            } else {
                const int row = random.Below(n - 1);
                what = "swap row " + std::to_string(row);
                edit = [&, row] { SwapWithNext(archive, row, count); };
                std::swap(next[static_cast<std::size_t>(row)], next[static_cast<std::size_t>(row + 1)]);
            }
            SCOPED_TRACE("round " + std::to_string(round) + (sound ? " (sound)" : " (unsound)") + ", step " +
                         std::to_string(step) + ": " + what);
            // The model takes over the edit's result next, so a refused edit has to end the test
            // here.
            ASSERT_EQ(OutcomeOf(edit), "ok");
            model = std::move(next);
            ExpectHolds(archive, header, model);
            if (sound) {
                ExpectSameBytes(ReadAll(archive), Build(model, {.header = header}).bytes);
            } else {
                // Where the gaps end up is not modelled, but their total must stay: the size
                // changes just by the data and records added or removed.
                EXPECT_EQ(ReadAll(archive).size(), size);
            }
            EXPECT_FALSE(HasTempArchive(dir.path()));
            if (HasFailure()) return;  // the first broken step tells the story
        }
    }
}

}  // namespace
}  // namespace tarvelo
