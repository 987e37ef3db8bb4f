// The title bar's buttons as the window tells the desktop's window manager (its Motif hints):
// a form without the system menu offers no close, yet the desktop's close command still runs
// the form's OnClose.
#include <cstdlib>
#include <sstream>

#include "tests/crash/windows/Xvfb.h"
#include "tests/platform/vcl/ScreenFixture.h"
#include "tests/support/Command.h"

namespace veldorin::vcl::test {
namespace {

TEST(BorderIconsOnAnXServer, TheWindowAsksForTheButtonsOfItsIcons) {
  crash::TXvfb xvfb("1024x768x24");
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  EXPECT_EQ(crash::RunChild("BorderIconsChild.*",
                            "QT_QPA_PLATFORM=xcb DISPLAY=" + xvfb.Display() + " VELDORIN_BORDER_ICONS_CHILD=1"),
            0);
}

class BorderIconsChild : public ScreenTest {
 protected:
  void SetUp() override {
    if (!std::getenv("VELDORIN_BORDER_ICONS_CHILD")) GTEST_SKIP() << "runs as a child on an X server";
  }
  // The functions and decorations of the window's Motif hints (flags, functions, decorations...).
  struct Hints {
    unsigned functions = 0, decorations = 0;
  };
  static Hints MotifHints(TForm& form) {
    const std::string out =
        veldorin::test::RunCommand("xprop -id " + std::to_string(form.Widget()->winId()) + " _MOTIF_WM_HINTS").out;
    Hints hints;
    const size_t equals = out.find('=');
    if (equals == std::string::npos) return hints;
    std::istringstream in(out.substr(equals + 1));
    std::string flags, functions, decorations;
    std::getline(in, flags, ',');
    std::getline(in, functions, ',');
    std::getline(in, decorations, ',');
    hints.functions = static_cast<unsigned>(std::stoul(functions, nullptr, 16));
    hints.decorations = static_cast<unsigned>(std::stoul(decorations, nullptr, 16));
    return hints;
  }
  static constexpr unsigned kFuncMinimize = 0x08, kFuncMaximize = 0x10, kFuncClose = 0x20;
  static constexpr unsigned kDecorMinimize = 0x20, kDecorMaximize = 0x40;
};

TEST_F(BorderIconsChild, EachSetOfIconsAsksForItsButtons) {
  struct Caso {
    unsigned icons;
    bool close, minimize, maximize;
  };
  for (const Caso& c : {Caso{biMinimize | biMaximize, false, true, true},
                        Caso{biSystemMenu | biMinimize | biMaximize, true, true, true},
                        Caso{biSystemMenu, true, false, false}}) {
    SCOPED_TRACE(c.icons);
    LogForm form;
    form.Build({{.name = "Edit1", .kind = TComponentKind::Edit}});
    form.SetBounds(0, 0, 400, 300);
    form.SetBorderIcons(c.icons);
    ShowAndWait(form);
    const Hints hints = MotifHints(form);
    EXPECT_EQ((hints.functions & kFuncClose) != 0, c.close) << std::hex << hints.functions;
    EXPECT_EQ((hints.functions & kFuncMinimize) != 0, c.minimize) << std::hex << hints.functions;
    EXPECT_EQ((hints.functions & kFuncMaximize) != 0, c.maximize) << std::hex << hints.functions;
    EXPECT_EQ((hints.decorations & kDecorMinimize) != 0, c.minimize) << std::hex << hints.decorations;
    EXPECT_EQ((hints.decorations & kDecorMaximize) != 0, c.maximize) << std::hex << hints.decorations;
    // The desktop's close command (a close request to the window) still goes through OnClose.
    bool closed = false;
    form.OnClose = [&](TComponent&, TCloseAction&) { closed = true; };
    form.Widget()->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form.IsShown());
  }
}

}  // namespace
}  // namespace veldorin::vcl::test
