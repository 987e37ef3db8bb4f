// Benchmark: the details pages' owner-drawn list with 20,000 rows (a busy machine's processes
// page, or a call stack of many threads): opening it (the rows added to a shown list and laid
// out), collapsing and expanding every group, and scrolling it from top to bottom; each beside
// the same at 10,000 rows, so that the ratio shows how the cost grows (2 is linear, 4 the square).
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

#include "bench/RatioReporter.h"
#include "crash/windows/EListView.h"

namespace {

using veldorin::crash::TListView;

constexpr int kGroupRows = 50;  // a header, 48 rows and the empty row that ends the group

std::unique_ptr<TListView> ShownList() {
  auto view = std::make_unique<TListView>();
  view->resize(900, 480);
  view->Items().SetColumns({"ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path"}, {});
  view->show();
  QCoreApplication::processEvents();
  return view;
}

void Fill(TListView& view, int rows) {
  for (int g = 0; g < rows / kGroupRows; ++g) {
    view.Items().Add({QStringLiteral("Running Thread: ID=%1; Priority=0").arg(g)}, true, 1);
    for (int r = 0; r < kGroupRows - 2; ++r)
      view.Items().Add({QString::number(g * 100 + r), QStringLiteral("kworker/%1:%2-events").arg(g).arg(r), "", "",
                        "0", "Normal", "1", ""},
                       false, 0, 0);
    view.Items().Add({QString()}, false);
  }
  view.doItemsLayout();
  QCoreApplication::processEvents();
}

void ToggleAll(TListView& view) {
  for (int r = view.Items().ShownCount() - 1; r >= 0; --r)
    if (view.Items().Items(view.Items().RecordOfRow(r)).IsHeader) view.Items().ToggleHeader(r, {}, false);
  view.doItemsLayout();
}

void BM_Open(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto view = ShownList();
    QElapsedTimer clock;
    clock.start();
    Fill(*view, rows);
    view->viewport()->repaint();
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
}

void BM_CollapseAndExpandAll(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto view = ShownList();
  Fill(*view, rows);
  for (auto _ : state) {
    ToggleAll(*view);
    ToggleAll(*view);
    view->viewport()->repaint();
  }
  if (view->Items().ShownCount() != rows) state.SkipWithError("rows lost");
}

void BM_ScrollThrough(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto view = ShownList();
  Fill(*view, rows);
  for (auto _ : state) {
    for (int r = 0; r < rows; r += 25) {
      view->scrollTo(view->Items().index(r, 0));
      view->viewport()->repaint();
    }
  }
}

BENCHMARK(BM_Open)->Arg(10000)->Arg(20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollapseAndExpandAll)->Arg(10000)->Arg(20000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollThrough)->Arg(10000)->Arg(20000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  veldorin::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto growth = [&](const char* name, const char* suffix) {
    const auto small = reporter.seconds.find(std::string(name) + "/10000/iterations:3/" + suffix);
    const auto large = reporter.seconds.find(std::string(name) + "/20000/iterations:3/" + suffix);
    if (small == reporter.seconds.end() || large == reporter.seconds.end() || small->second <= 0) return;
    std::printf("%-24s 20,000 rows / 10,000 rows: %.2fx (2 linear, 4 the square)\n", name, large->second / small->second);
  };
  std::printf("\n");
  growth("BM_Open", "manual_time");
  growth("BM_CollapseAndExpandAll", "real_time");
  growth("BM_ScrollThrough", "real_time");
  benchmark::Shutdown();
  return 0;
}
