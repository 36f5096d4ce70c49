// window_system.h's NativeWindowSystem on Linux: Qt Widgets, taskbar progress over D-Bus.
#include "platform/qt/window_system.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>

#include "platform/qt/launcher_entry.h"

namespace sys::qt {

namespace {

QString Q(const UString& s) {
  return QString::fromStdU16String(s);
}

bool IsFixedPitchName(const UString& name) {
  return name.find(u"Courier") != UString::npos || name.find(u"Mono") != UString::npos;
}

// The named font where fontconfig has it, else the nearest sans-serif or fixed-pitch one
// of the same height.
QFont MakeFont(const FontStyle& wanted) {
  QFont font(Q(wanted.name));
  bool fixed = IsFixedPitchName(wanted.name);
  font.setStyleHint(fixed ? QFont::TypeWriter : QFont::SansSerif);
  font.setFixedPitch(fixed);
  if (wanted.pixels > 0)
    font.setPixelSize(wanted.pixels);
  else if (wanted.points > 0)
    font.setPointSize(wanted.points);
  if (fixed && !QFontInfo(font).fixedPitch()) {
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (wanted.pixels > 0)
      system.setPixelSize(wanted.pixels);
    else if (wanted.points > 0)
      system.setPointSize(wanted.points);
    font = system;
  }
  return font;
}

// Handles events until `done` says so or `timeoutMs` has passed; a short timer keeps the
// wait from blocking longer than a tick when no event comes. `flags` may hold back the user's
// input (keys, clicks, close requests) for the next pump that takes it.
template <class Pred>
bool WaitFor(Pred done, int timeoutMs,
             QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) {
  if (done())
    return true;
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (clock.elapsed() >= timeoutMs)
      return false;
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The form is the box's parent, so a compositor that places windows itself (Wayland) puts the
// box over it as the window's dialog. A window takes neither font nor palette from its parent.
// The box lives on the heap: whatever ends the process while it is up (Qt does where the
// display goes) may delete the form's children, and with them the box.
void ShowBox(QWidget* parent, const UString& caption, const UString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, Q(caption), BoxText(text),
                                           QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  // Qt centres a box by a guessed frame; once the window manager has framed it, the outer
  // rectangle is put in the middle of the screen.
  QMessageBox* shown = box.get();
  QTimer::singleShot(0, shown, [shown] {
    QWindow* window = shown->windowHandle();
    if (!window ||
        !WaitFor([&] { return !shown->isVisible() || !window->frameMargins().isNull(); }, 500) ||
        !shown->isVisible())
      return;
    QRect screen = window->screen()->geometry();
    QSize outer = window->frameGeometry().size();
    window->setFramePosition(QPoint(screen.x() + (screen.width() - outer.width()) / 2,
                                    screen.y() + (screen.height() - outer.height()) / 2));
  });
  box->exec();
}

} // namespace

QString BoxText(const UString& text) {
  return Q(BoxLines(text));
}

// The form's top-level widget. A close request never hides or destroys it: the close
// handler of the form runs and the application decides when to end.
class FormWidget : public QWidget {
public:
  FormWidget(std::function<void()> onClose)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), onClose_(std::move(onClose)) {}

  QEventLoop* loop = nullptr;
  std::optional<QPoint> pendingFramePos;

protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (onClose_)
      onClose_();
    if (loop)
      loop->quit();
  }

  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (pendingFramePos && windowHandle() && windowHandle()->framePosition() == *pendingFramePos)
      pendingFramePos.reset();
  }

private:
  std::function<void()> onClose_;
};

// The progress bar drawn in the style's manner, with our own text: QProgressBar computes
// its own truncated percentage and repaints at once on every value change.
class BarWidget : public QWidget {
public:
  explicit BarWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  // A loop steps the bar once per file; it is scheduled for painting only by Apply, where
  // it can be seen.
  void SetView(const ProgressView& view) {
    view_ = view;
    stale_ = true;
  }
  void Apply() {
    if (!stale_)
      return;
    stale_ = false;
    update();
  }
  QString Text() const { return QString::number(view_.percent) + QStringLiteral(" %"); }
  // Filled share in steps of 1/10000.
  int Filled() const {
    double range = view_.max - view_.min;
    double share = range > 0 ? (view_.position - view_.min) / range : 0;
    return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * kSteps));
  }
  static constexpr int kSteps = 10000;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    option.minimum = 0;
    option.maximum = kSteps;
    option.progress = Filled();
    option.text = Text();
    option.textVisible = true;
    option.textAlignment = Qt::AlignCenter;
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
  }

private:
  ProgressView view_;
  bool stale_ = false;
};

namespace {

// The entry's icon, from the sizes the package installs in the hicolor theme. Looked up there
// alone: the icon theme's own lookup reads the folders of every theme, which costs as much as
// the rest of the start; docks take the entry's themed icon by its name in any case.
QIcon EntryIcon() {
  QIcon icon;
  const QStringList folders =
      QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  for (const char* size : {"48x48", "256x256"})
    for (const QString& folder : folders) {
      const QString file = folder + QStringLiteral("/icons/hicolor/") + QLatin1String(size) +
                           QStringLiteral("/apps/kestrovavers.png");
      if (QFileInfo::exists(file)) {
        icon.addFile(file);
        break;
      }
    }
  return icon;
}

} // namespace

QtWindowSystem::QtWindowSystem() : launcher_(std::make_unique<LauncherEntry>()) {
  // The installed entry's identity, whatever the program's file name: the Wayland app id, and
  // its icon for window managers that take the window's own.
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrovavers"));
  QGuiApplication::setWindowIcon(EntryIcon());
  // Closing a box while the form is hidden must not end anything behind our back.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

QtWindowSystem::~QtWindowSystem() {
  launcher_.reset();
  form_.reset();
}

QWidget* QtWindowSystem::Form() {
  ApplyPending();
  return form_.get();
}
QLabel* QtWindowSystem::Label() {
  ApplyPending();
  return label_;
}
QWidget* QtWindowSystem::Bar() {
  ApplyPending();
  return bar_;
}

// Laying out the status text costs far more than anything else in a step of the mirroring,
// which writes it once per file without a pump; only the last text before a paint is seen.
void QtWindowSystem::ApplyPending() {
  if (labelPending_) {
    labelPending_ = false;
    if (label_) {
      label_->setText(Q(labelText_));
      label_->adjustSize();
    }
  }
  if (bar_)
    bar_->Apply();
}

void QtWindowSystem::SetTitle(const UString& title) {
  title_ = title;
  UpdateTitle();
}

void* QtWindowSystem::Handle() {
  return form_.get();
}

// Without a caption bar the title only shows on the taskbar, which carries the
// application's title; with one, the form's caption.
void QtWindowSystem::UpdateTitle() {
  if (form_)
    form_->setWindowTitle(Q(border_ == BorderStyle::None ? title_ : caption_));
}

void QtWindowSystem::CreateForm(const UString& caption, int clientWidth, int clientHeight,
                                const FontStyle& font, std::function<void()> onClose) {
  form_ = std::make_unique<FormWidget>(std::move(onClose));
  caption_ = caption;
  border_ = BorderStyle::None;
  clientSize_ = QSize(clientWidth, clientHeight);
  form_->setFixedSize(clientSize_);
  form_->setFont(MakeFont(font));
  QPalette palette = form_->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  form_->setPalette(palette);
  form_->setAutoFillBackground(true);
  UpdateTitle();
}

// Only the window system's own events: the program pumps the user's input at its own points
// alone, and none while the help view is being built.
constexpr QEventLoop::ProcessEventsFlags kNoUserInput = QEventLoop::ExcludeUserInputEvents;

void QtWindowSystem::WaitUntilMapped() {
  WaitFor([this] { return form_->windowHandle() && form_->windowHandle()->isExposed(); }, 2000,
          kNoUserInput);
}

void QtWindowSystem::ShowForm() {
  if (!form_)
    return;
  ApplyPending();
  if (!shown_) {
    form_->move((ScreenWidth() - FormWidth()) / 2, (ScreenHeight() - FormHeight()) / 2);
  }
  shown_ = true;
  form_->show();
  WaitUntilMapped();
  // Painted (and sent to the display) now, so a status text written before any pump is on
  // screen.
  form_->repaint();
}

void QtWindowSystem::SetFormCaption(const UString& caption) {
  caption_ = caption;
  UpdateTitle();
}

void QtWindowSystem::SetFormBorderStyle(BorderStyle style) {
  if (!form_ || style == border_)
    return;
  ApplyPending(); // the window is painted while the window manager reframes it
  border_ = style;
  bool visible = form_->isVisible();
  QPoint framePos(FormLeft(), FormTop());
  // Caption, system menu and close button: Qt leaves minimise and maximise out of
  // _MOTIF_WM_HINTS, and the fixed size (minimum = maximum) forbids resizing. Openbox still
  // offers minimise on dialogs and draws the maximise button beside it, disabled.
  form_->setWindowFlags(style == BorderStyle::Dialog
                            ? Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                            : Qt::Window | Qt::FramelessWindowHint);
  form_->move(framePos);
  UpdateTitle();
  if (!visible)
    return;
  form_->show();
  WaitUntilMapped();
  // The frame is known once the window manager has put the window into it; only then is
  // the outer size right for centring.
  if (style == BorderStyle::Dialog)
    WaitFor([this] { return !form_->windowHandle()->frameMargins().isNull(); }, 1000, kNoUserInput);
}

void QtWindowSystem::SetFormAutoSize(bool on) {
  autoSize_ = on;
  FollowMemo();
}

void QtWindowSystem::FollowMemo() {
  if (!form_ || !autoSize_ || !memo_)
    return;
  clientSize_ = memo_->size() + QSize(memo_->x(), memo_->y());
  form_->setFixedSize(clientSize_);
}

// The window's frame as the window manager reports it; none before the window is shown.
QMargins Frame(QWidget* form) {
  QWindow* window = form->windowHandle();
  return window && form->isVisible() ? window->frameMargins() : QMargins();
}

int QtWindowSystem::FormLeft() {
  if (!form_)
    return 0;
  if (form_->pendingFramePos)
    return form_->pendingFramePos->x();
  return form_->geometry().x() - Frame(form_.get()).left();
}

int QtWindowSystem::FormTop() {
  if (!form_)
    return 0;
  if (form_->pendingFramePos)
    return form_->pendingFramePos->y();
  return form_->geometry().y() - Frame(form_.get()).top();
}

// The client size is ours (the form is of fixed size); the window system's own notion of it
// can lag behind a resize by a few events.
int QtWindowSystem::FormWidth() {
  if (!form_)
    return 0;
  QMargins frame = Frame(form_.get());
  return clientSize_.width() + frame.left() + frame.right();
}

int QtWindowSystem::FormHeight() {
  if (!form_)
    return 0;
  QMargins frame = Frame(form_.get());
  return clientSize_.height() + frame.top() + frame.bottom();
}

namespace {

// The window manager confirms a move later; until then the requested place is the answer.
void MoveFrame(FormWidget* form, QPoint to) {
  QWindow* window = form->windowHandle();
  if (!window || !form->isVisible()) {
    form->move(to);
    return;
  }
  form->pendingFramePos = to;
  window->setFramePosition(to);
}

} // namespace

void QtWindowSystem::SetFormLeft(int left) {
  if (form_)
    MoveFrame(form_.get(), QPoint(left, FormTop()));
}

void QtWindowSystem::SetFormTop(int top) {
  if (form_)
    MoveFrame(form_.get(), QPoint(FormLeft(), top));
}

void QtWindowSystem::CreateLabel(int left, int top, const FontStyle& font, const UString& text) {
  if (!form_)
    return;
  delete label_;
  labelPending_ = false;
  label_ = new QLabel(form_.get());
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(false);
  label_->setFont(MakeFont(font));
  label_->move(left, top);
  label_->setText(Q(text));
  label_->adjustSize();
  label_->show();
}

void QtWindowSystem::SetLabelText(const UString& text) {
  if (!label_)
    return;
  labelText_.assign(text);
  labelPending_ = true;
}

// Repainting one control paints whatever else of the window is due, so everything due is
// brought up to date first, here and wherever the window may be painted.
void QtWindowSystem::RepaintLabel() {
  ApplyPending();
  if (!label_ || !label_->isVisible())
    return;
  // Painted and flushed to the display before it returns; no event is handled here.
  label_->repaint();
}

void QtWindowSystem::DestroyLabel() {
  ApplyPending();
  delete label_;
  label_ = nullptr;
}

void QtWindowSystem::CreateProgressBar(int left, int top, int width, int height) {
  if (!form_)
    return;
  delete bar_;
  bar_ = new BarWidget(form_.get());
  bar_->setGeometry(left, top, width, height);
  bar_->show();
}

void QtWindowSystem::SetProgress(const ProgressView& view) {
  if (bar_)
    bar_->SetView(view);
}

void QtWindowSystem::RepaintProgressBar() {
  ApplyPending();
  if (!bar_ || !bar_->isVisible())
    return;
  bar_->repaint();
}

void QtWindowSystem::DestroyProgressBar() {
  ApplyPending();
  delete bar_;
  bar_ = nullptr;
}

void QtWindowSystem::SetTaskbarProgress(bool visible, int64_t completed, int64_t total) {
  launcher_->Update(visible, completed, total);
}

void QtWindowSystem::CreateMemo(int left, int top, const FontStyle& font) {
  if (!form_)
    return;
  delete memo_;
  memo_ = new QPlainTextEdit(form_.get());
  memo_->move(left, top);
  memo_->setReadOnly(true);
  // Read-only, yet with a caret the keys move, as a read-only edit control has.
  memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setWordWrapMode(QTextOption::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setFont(MakeFont(font));
  memo_->show();
  FollowMemo();
}

void QtWindowSystem::SetMemoSize(int width, int height) {
  if (!memo_)
    return;
  memo_->setFixedSize(width, height);
  FollowMemo();
}

void QtWindowSystem::MemoAddLine(const UString& line) {
  if (memo_)
    memo_->appendPlainText(Q(line));
}

void QtWindowSystem::MemoClear() {
  if (memo_)
    memo_->clear();
}

void QtWindowSystem::SetMemoSelStart(int pos) {
  if (!memo_)
    return;
  QTextCursor cursor = memo_->textCursor();
  int last = memo_->document()->characterCount() - 1;
  cursor.setPosition(std::clamp(pos, 0, std::max(last, 0)));
  memo_->setTextCursor(cursor);
}

void QtWindowSystem::FocusMemo() {
  if (!memo_)
    return;
  memo_->setFocus(Qt::OtherFocusReason);
  if (form_ && form_->isVisible())
    form_->activateWindow();
}

int QtWindowSystem::ScreenWidth() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int QtWindowSystem::ScreenHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

void QtWindowSystem::ProcessMessages() {
  ApplyPending();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtWindowSystem::RunLoop(const std::function<bool()>& ending) {
  ApplyPending();
  if (ending())
    return;
  QEventLoop loop;
  if (form_)
    form_->loop = &loop;
  // Looks at the mark after every batch of events, before the loop waits again; what a
  // handler wrote is painted before the wait.
  QMetaObject::Connection check = QObject::connect(
      QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        ApplyPending();
        if (ending())
          loop.quit();
      });
  if (!ending())
    loop.exec();
  QObject::disconnect(check);
  if (form_)
    form_->loop = nullptr;
}

// The box's own loop paints the window behind it.
void QtWindowSystem::ErrorBox(const UString& caption, const UString& text) {
  ApplyPending();
  ShowBox(form_.get(), caption, text);
}

void QtWindowSystem::FatalBox(const UString& caption, const UString& text) {
  ApplyPending();
  ShowBox(form_.get(), caption, text);
}

namespace {

std::unique_ptr<QtWindowSystem>& Native() {
  static std::unique_ptr<QtWindowSystem> native;
  return native;
}

} // namespace

void ReleaseNativeWindowSystem() {
  Native().reset();
}

} // namespace sys::qt

namespace sys {

WindowSystem& NativeWindowSystem() {
  auto& native = qt::Native();
  if (!native)
    native = std::make_unique<qt::QtWindowSystem>();
  return *native;
}

} // namespace sys
