// The split files' writers share prepared font faces: a face serves one
// subset at a time, and is given to the next subset of its font on any
// thread once that subset is made. A subset asked for while another
// writer makes it is made once.
#include "platform/render/pdf_shared_parts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "nrw/exception.h"
#include "platform/core/ordered_workers.h"
#include "platform/render/font.h"

namespace nrw::render {
namespace {

const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The subset of glyph gid made on a thread of its own, with the face it
// was made from.
hb_face_t* SubsetOnThread(PdfSharedParts& shared, const Font& font, uint32_t gid) {
  hb_face_t* face = nullptr;
  std::thread([&] {
    shared.FontSubset(font, {{gid, "a"}}, [&] {
      face = shared.SubsetFace(font);
      return PdfFontParts();
    });
  }).join();
  return face;
}

TEST(PdfSharedParts, SubsetsMadeOneAfterAnotherOnAnyThreadShareOnePreparedFace) {
  auto sans = Font::Open(kSans);
  auto bold = Font::Open(kBold);
  PdfSharedParts shared;
  hb_face_t* first = SubsetOnThread(shared, *sans, 10);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(SubsetOnThread(shared, *sans, 11), first);
  EXPECT_EQ(SubsetOnThread(shared, *sans, 12), first);
  hb_face_t* other = SubsetOnThread(shared, *bold, 10);
  EXPECT_NE(other, first);
  EXPECT_EQ(SubsetOnThread(shared, *bold, 11), other);
  EXPECT_EQ(shared.Used().faces_prepared, 2u);
  EXPECT_EQ(shared.Used().font_made, 5u);
}

TEST(PdfSharedParts, SubsetsMadeAtOnceUseFacesOfTheirOwn) {
  auto sans = Font::Open(kSans);
  PdfSharedParts shared;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  hb_face_t* faces[2] = {nullptr, nullptr};
  auto subset = [&](int i) {
    shared.FontSubset(*sans, {{static_cast<uint32_t>(20 + i), "b"}}, [&] {
      faces[i] = shared.SubsetFace(*sans);
      // Asked again within one subset: the same face.
      EXPECT_EQ(shared.SubsetFace(*sans), faces[i]);
      std::unique_lock<std::mutex> lock(mutex);
      ++inside;
      changed.notify_all();
      changed.wait(lock, [&] { return inside == 2; });
      return PdfFontParts();
    });
  };
  std::thread a(subset, 0), b(subset, 1);
  a.join();
  b.join();
  EXPECT_NE(faces[0], nullptr);
  EXPECT_NE(faces[1], nullptr);
  EXPECT_NE(faces[0], faces[1]);
  EXPECT_EQ(shared.Used().faces_prepared, 2u);
  // Both are free again: two more at once take them, none is prepared.
  inside = 0;
  std::thread c(subset, 0), d(subset, 1);
  c.join();
  d.join();
  EXPECT_EQ(shared.Used().faces_prepared, 2u);
}

TEST(PdfSharedParts, ASubsetThatFailsGivesItsFaceBack) {
  auto sans = Font::Open(kSans);
  PdfSharedParts shared;
  hb_face_t* failed = nullptr;
  std::thread([&] {
    EXPECT_THROW(shared.FontSubset(*sans, {{30, "c"}},
                                   [&]() -> PdfFontParts {
                                     failed = shared.SubsetFace(*sans);
                                     throw ReportError("cannot subset");
                                   }),
                 ReportError);
  }).join();
  EXPECT_EQ(SubsetOnThread(shared, *sans, 31), failed);
  EXPECT_EQ(shared.Used().faces_prepared, 1u);
}

// Thread a makes the subset of glyph 40; while it does, thread b asks for
// the same one, with a maker of its own that records that it ran. a's
// maker gives b's maker a moment to run (it would on its own, at once,
// without the wait) and then returns its parts or (fail) throws.
struct SameSubsetAtOnce {
  std::shared_ptr<const PdfFontParts> a_parts, b_parts;
  bool a_threw = false;
  int b_made = 0;

  void Run(PdfSharedParts& shared, const Font& font, bool fail) {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread b;
    try {
      a_parts = shared.FontSubset(font, {{40, "d"}}, [&] {
        b = std::thread([&] {
          b_parts = shared.FontSubset(font, {{40, "d"}}, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            ++b_made;
            changed.notify_all();
            PdfFontParts parts;
            parts.name = "made by b";
            return parts;
          });
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return b_made > 0; });
        if (fail) throw ReportError("cannot subset");
        PdfFontParts parts;
        parts.name = "made by a";
        return parts;
      });
    } catch (const ReportError&) {
      a_threw = true;
    }
    b.join();
  }
};

TEST(PdfSharedParts, ASubsetAskedForWhileItIsBeingMadeIsMadeOnce) {
  auto sans = Font::Open(kSans);
  PdfSharedParts shared;
  SameSubsetAtOnce run;
  run.Run(shared, *sans, /*fail=*/false);
  EXPECT_EQ(run.b_made, 0);
  ASSERT_NE(run.a_parts, nullptr);
  EXPECT_EQ(run.b_parts, run.a_parts);
  EXPECT_EQ(run.b_parts->name, "made by a");
  EXPECT_EQ(shared.Used().font_made, 1u);
  EXPECT_EQ(shared.Used().font_hits, 1u);
}

TEST(PdfSharedParts, WhenTheSubsetWaitedForFailsTheWaiterMakesIt) {
  auto sans = Font::Open(kSans);
  PdfSharedParts shared;
  SameSubsetAtOnce run;
  run.Run(shared, *sans, /*fail=*/true);
  EXPECT_TRUE(run.a_threw);
  EXPECT_EQ(run.b_made, 1);
  ASSERT_NE(run.b_parts, nullptr);
  EXPECT_EQ(run.b_parts->name, "made by b");
  EXPECT_EQ(shared.Used().font_made, 1u);
}

// A worker's task that asks for a subset another thread is making runs the
// worker's next task meanwhile: here that task is what lets the subset be
// finished, so it must run while the first one waits.
TEST(PdfSharedParts, AWorkerWaitingForASubsetRunsItsNextTaskMeanwhile) {
  auto sans = Font::Open(kSans);
  PdfSharedParts shared;
  std::promise<void> making, gate;
  std::shared_future<void> making_started = making.get_future().share();
  std::future<void> gate_opened = gate.get_future();
  bool opened_in_time = false;
  std::thread maker([&] {
    shared.FontSubset(*sans, {{50, "e"}}, [&] {
      making.set_value();
      // Not a timing: only so that the test ends when the task never runs.
      opened_in_time =
          gate_opened.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      PdfFontParts parts;
      parts.name = "made first";
      return parts;
    });
  });
  struct Body : core::OrderedWorkers::Task {
    std::function<void()> body;
    void Run(int) override { body(); }
  };
  std::shared_ptr<const PdfFontParts> waited;
  int made_again = 0;
  bool opener_ran_first = false, opener_ran = false;
  auto waiter = std::make_shared<Body>();
  waiter->body = [&] {
    making_started.wait();
    waited = shared.FontSubset(*sans, {{50, "e"}}, [&] {
      ++made_again;
      return PdfFontParts();
    });
    opener_ran_first = opener_ran;
  };
  auto opener = std::make_shared<Body>();
  opener->body = [&] {
    opener_ran = true;
    gate.set_value();
  };
  {
    core::OrderedWorkers workers(1);
    workers.RunWhileWaiting();
    workers.Submit(waiter);
    workers.Submit(opener);
    EXPECT_EQ(workers.Next(true), waiter);
    EXPECT_EQ(workers.Next(true), opener);
  }
  maker.join();
  EXPECT_TRUE(opened_in_time);
  EXPECT_TRUE(opener_ran_first);
  EXPECT_EQ(made_again, 0);
  ASSERT_NE(waited, nullptr);
  EXPECT_EQ(waited->name, "made first");
  EXPECT_EQ(shared.Used().font_made, 1u);
  EXPECT_EQ(shared.Used().font_hits, 1u);
}

}  // namespace
}  // namespace nrw::render
