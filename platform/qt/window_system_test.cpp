#include "platform/qt/window_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <qpa/qwindowsysteminterface.h>
#include <string>

#include <gtest/gtest.h>

#include "platform/application.h"

namespace sys::qt {
namespace {

QApplication* qtApp = nullptr;

// The application object goes at the end of the test binary, as in the program, so that
// what Qt and fontconfig hold is released.
class QtEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    delete qtApp;
    qtApp = nullptr;
  }
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One application object for the whole test binary, on the offscreen platform unless a
// display was asked for.
void EnsureQt() {
  if (qtApp)
    return;
  const bool chosen = std::getenv("QT_QPA_PLATFORM") != nullptr;
  if (!chosen)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "kv_tests";
  static char* argv[] = {name, nullptr};
  qtApp = new QApplication(argc, argv);
  // Programs that other tests start get the environment as it was.
  if (!chosen)
    unsetenv("QT_QPA_PLATFORM");
}

UString Digits(int n) {
  std::string s = std::to_string(n);
  return UString(s.begin(), s.end());
}

class NoClock : public Clock {
public:
  void Sleep(int) override {}
};

class NoShell : public Shell {
public:
  int Execute(void*, const UString&, const UString&, const UString&, const UString&, int) override {
    return 0;
  }
};

// The form of the program as the entry makes it: 395 by 74, status line and bar.
struct QtForm {
  QtForm() {
    EnsureQt();
    ws = std::make_unique<QtWindowSystem>();
    app = std::make_unique<TApplication>(*ws, clock, shell);
    app->SetTitle(u"Run Kestrova");
    ws->CreateForm(u"VersFm", 395, 74, FontStyle{u"MS Sans Serif", 11, 0}, [this] {
      ++closes;
      app->Terminate();
    });
    bar = std::make_unique<TProgressBar>(*app, 10, 34, 377);
    label = std::make_unique<TLabel>(*app, 8, 8, FontStyle{u"Arial", 13, 0}, u"Label1");
    ws->ShowForm();
    form = ws->Form();
    window = form->winId();
  }
  ~QtForm() {
    label.reset();
    bar.reset();
    app.reset();
    ws.reset();
  }
  NoClock clock;
  NoShell shell;
  std::unique_ptr<QtWindowSystem> ws;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<TProgressBar> bar;
  std::unique_ptr<TLabel> label;
  QWidget* form = nullptr; // taken once, so that looking at it brings nothing up to date
  WId window = 0;
  int closes = 0;
};

TEST(QtWindowSystem, FormIsBorderlessCentredAndCarriesTheApplicationTitle) {
  QtForm f;
  QWidget* form = f.ws->Form();
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form->size(), QSize(395, 74));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Run Kestrova"));
  EXPECT_TRUE(form->windowHandle()->isExposed());
  EXPECT_EQ(f.ws->FormLeft(), (f.ws->ScreenWidth() - 395) / 2);
  EXPECT_EQ(f.ws->FormTop(), (f.ws->ScreenHeight() - 74) / 2);
  EXPECT_EQ(f.ws->FormWidth(), 395);
  EXPECT_EQ(f.ws->FormHeight(), 74);
}

TEST(QtWindowSystem, StatusLineShowsAmpersandsAndNeverGrowsTheWindow) {
  QtForm f;
  f.label->SetCaption(u"Копирование R&D.dll");
  EXPECT_EQ(f.ws->Label()->text(), QString::fromUtf16(u"Копирование R&D.dll"));
  EXPECT_EQ(f.ws->Label()->textFormat(), Qt::PlainText);
  f.label->SetCaption(UString(300, u'W'));
  // Sized to its text, one line; the part beyond the window is cut off by the window.
  EXPECT_GT(f.ws->Label()->width(), 395);
  EXPECT_LT(f.ws->Label()->height(), 40);
  EXPECT_EQ(f.ws->Form()->size(), QSize(395, 74));
  EXPECT_EQ(QFontInfo(f.ws->Label()->font()).pixelSize(), 13);
}

// The share of the bar's width that is drawn in the highlight colour, along its middle.
double FilledShare(const QImage& image, QColor highlight) {
  int y = image.height() / 2, filled = 0;
  for (int x = 0; x < image.width(); ++x) {
    QColor c = image.pixelColor(x, y);
    // The text is drawn over the middle: count a column by its top quarter too.
    QColor top = image.pixelColor(x, image.height() / 4);
    auto near = [&](QColor p) {
      return std::abs(p.hue() - highlight.hue()) < 20 && p.saturation() > 60;
    };
    if (near(c) || near(top))
      ++filled;
  }
  return double(filled) / image.width();
}

double FilledShare(QWidget* bar) {
  return FilledShare(bar->grab().toImage(), bar->palette().color(QPalette::Highlight));
}

// The window as the screen shows it (on the offscreen platform: as last painted).
QImage OnScreen(const QtForm& f) {
  return QGuiApplication::primaryScreen()->grabWindow(f.window).toImage();
}

// The last column in which the status text has a dark pixel, above the bar; -1 for none.
int TextEnd(const QImage& image) {
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = 0; y < 34; ++y)
      if (qGray(image.pixel(x, y)) < 100)
        return x;
  return -1;
}

double BarShare(const QImage& image) {
  return FilledShare(image.copy(10, 34, 377, 21),
                     QApplication::palette().color(QPalette::Highlight));
}

TEST(QtWindowSystem, BarIsFilledInProportionAndShowsTheRoundedPercent) {
  QtForm f;
  f.bar->SetMax(3);
  f.bar->SetMin(0);
  f.bar->SetPosition(2);
  f.bar->Refresh();
  QWidget* bar = f.ws->Bar();
  EXPECT_EQ(bar->geometry(), QRect(10, 34, 377, 21));
  EXPECT_NEAR(FilledShare(bar), 2.0 / 3, 0.05);
  f.bar->SetMax(4);
  f.bar->SetPosition(3);
  EXPECT_NEAR(FilledShare(bar), 0.75, 0.05);
  f.bar->SetPosition(0);
  EXPECT_NEAR(FilledShare(bar), 0.0, 0.02);
}

// A loop writes the status line and steps the bar once per file with nothing painted in
// between: the screen keeps what it showed, and the next pump or repaint shows the last text
// and step.
TEST(QtWindowSystem, WritesBetweenPaintsShowAtTheNextPumpOrRepaint) {
  struct Case {
    const char* name;
    std::function<void(QtForm&)> show;
  } cases[] = {
      {"pump", [](QtForm& f) { f.app->ProcessMessages(); }},
      {"status line repaint", [](QtForm& f) { f.label->Refresh(); }},
      {"bar repaint", [](QtForm& f) { f.bar->Refresh(); }},
      {"message loop",
       [](QtForm& f) {
         QTimer::singleShot(50, f.form, [&f] { f.form->close(); });
         f.app->Run();
       }},
      {"message box",
       [](QtForm& f) {
         QTimer::singleShot(100, [] {
           if (QWidget* box = QApplication::activeModalWidget())
             box->close();
         });
         f.ws->ErrorBox(u"Error", u"text");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QtForm f;
    const int label1End = TextEnd(OnScreen(f));
    ASSERT_GT(label1End, 20);
    ASSERT_LT(label1End, 100);
    ASSERT_EQ(BarShare(OnScreen(f)), 0.0);

    f.bar->SetMax(1000);
    for (int i = 1; i <= 750; ++i) {
      // The last text is the widest, one before it the narrowest.
      f.label->SetCaption(i == 750 ? UString(300, u'W') : i == 749 ? u"" : u"Файл " + Digits(i));
      f.bar->SetPosition(i);
    }
    QImage before = OnScreen(f);
    EXPECT_EQ(TextEnd(before), label1End);
    EXPECT_EQ(BarShare(before), 0.0);

    c.show(f);
    QImage after = OnScreen(f);
    EXPECT_EQ(TextEnd(after), 394); // cut off by the window's edge
    EXPECT_NEAR(BarShare(after), 0.75, 0.05);
    // As on screen, so to the layer's user.
    EXPECT_EQ(f.ws->Label()->text(), QString(300, QLatin1Char('W')));

    // The narrowest text last: nothing of the wider one is left behind.
    f.label->SetCaption(u"W");
    f.label->SetCaption(u"");
    f.label->SetCaption(u"Label1");
    f.label->Refresh();
    EXPECT_EQ(TextEnd(OnScreen(f)), label1End);
  }
}

TEST(QtWindowSystem, CloseRequestKeepsTheWindowAndEndsTheLoop) {
  QtForm f;
  // A close request while the run works: the handler runs, nothing is hidden.
  f.ws->Form()->close();
  EXPECT_EQ(f.closes, 1);
  EXPECT_TRUE(f.ws->Form()->isVisible());
  EXPECT_TRUE(f.app->Terminated());
  // Marked as ending before the loop: the loop returns at once.
  f.app->Run();

  QtForm g;
  QTimer::singleShot(10, g.ws->Form(), [&] { g.ws->Form()->close(); });
  g.app->Run(); // returns only through the close request
  EXPECT_EQ(g.closes, 1);
  EXPECT_TRUE(g.ws->Form()->isVisible());
}

TEST(QtWindowSystem, HelpViewTurnsTheFormIntoAFixedDialog) {
  QtForm f;
  f.label.reset();
  f.bar.reset();
  f.ws->SetFormAutoSize(true);
  TMemo memo(*f.app, 0, 0, FontStyle{u"Courier", 0, 8});
  memo.SetSize(683, 384);
  memo.Clear();
  memo.Add(u" first line, long enough to need the horizontal scroll bar somewhere");
  memo.Add(u"second");
  f.ws->SetFormBorderStyle(BorderStyle::Dialog);
  f.ws->SetFormCaption(u"Vers - Program Help ");
  memo.SetSelStart(1);
  memo.SetFocus();

  QWidget* form = f.ws->Form();
  EXPECT_EQ(form->size(), QSize(683, 384)); // the client area follows the view
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  Qt::WindowFlags flags = form->windowFlags();
  EXPECT_FALSE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Vers - Program Help "));
  EXPECT_TRUE(form->isVisible());

  QPlainTextEdit* view = f.ws->Memo();
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Both bars are shown, within the client area rather than beyond its edges.
  EXPECT_EQ(view->geometry(), form->rect());
  for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
    EXPECT_TRUE(bar->isVisible());
    QRect onForm(bar->mapTo(form, QPoint(0, 0)), bar->size());
    EXPECT_FALSE(onForm.isEmpty());
    EXPECT_TRUE(form->rect().contains(onForm))
        << onForm.x() << "," << onForm.y() << " " << onForm.width() << "x" << onForm.height();
  }
  EXPECT_TRUE(QFontInfo(view->font()).fixedPitch());
  EXPECT_EQ(view->toPlainText(),
            QStringLiteral(" first line, long enough to need the horizontal scroll bar "
                           "somewhere\nsecond"));
  EXPECT_EQ(view->textCursor().position(), 1);
  // The frame (none on the offscreen platform) counts in the outer size.
  QMargins frame = form->windowHandle()->frameMargins();
  EXPECT_EQ(f.ws->FormWidth(), 683 + frame.left() + frame.right());
  EXPECT_EQ(f.ws->FormHeight(), 384 + frame.top() + frame.bottom());
  f.ws->SetFormTop(100);
  f.ws->SetFormLeft(200);
  EXPECT_EQ(f.ws->FormTop(), 100);
  EXPECT_EQ(f.ws->FormLeft(), 200);
}

// The border change waits for the window manager's frame, but handles none of the user's input
// while it waits: a close request or a key that comes meanwhile is handled at the next pump,
// once the help text is in.
TEST(QtWindowSystem, HelpBorderChangeHandlesNoUserInput) {
  QtForm f;
  f.label.reset();
  f.bar.reset();
  f.ws->SetFormAutoSize(true);
  TMemo memo(*f.app, 0, 0, FontStyle{u"Courier", 0, 8});
  memo.SetSize(300, 200);
  int keys = 0;
  struct KeyCounter : QObject {
    int& keys;
    explicit KeyCounter(int& k) : keys(k) {}
    bool eventFilter(QObject*, QEvent* e) override {
      keys += e->type() == QEvent::KeyPress;
      return false;
    }
  } counter(keys);
  qtApp->installEventFilter(&counter);
  // Queued as the display queues them, once the window is the new one.
  QTimer::singleShot(0, f.form, [&f] {
    QWindow* window = f.ws->Form()->windowHandle();
    ASSERT_NE(window, nullptr);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
  });
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 50) // the timer is due
    QThread::msleep(5);

  f.ws->SetFormBorderStyle(BorderStyle::Dialog);
  memo.Add(u"text");
  EXPECT_EQ(f.closes, 0);
  EXPECT_EQ(keys, 0);
  EXPECT_FALSE(f.app->Terminated());

  f.app->ProcessMessages();
  EXPECT_EQ(f.closes, 1);
  EXPECT_GE(keys, 1);
  qtApp->removeEventFilter(&counter);
}

TEST(QtWindowSystem, BoxTextTakesEachLineBreakPairOnce) {
  struct Case {
    UString in;
    const char* out;
  } cases[] = {
      {u"a\n\r\n\rb\n\rc", "a\n\nb\nc"}, // the not-found message's LF CR pairs
      {u"x.\r\nmsg.\r\n", "x.\nmsg."},   // the last-resort text: CR LF, one at the end
      {u"a\rb\nc", "a\nb\nc"},           {u"a\r\n\r\nb", "a\n\nb"},
      {u"<b>plain</b>", "<b>plain</b>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BoxText(c.in), QString::fromUtf8(c.out))
        << QString::fromStdU16String(c.in).toStdString();
}

} // namespace
} // namespace sys::qt
