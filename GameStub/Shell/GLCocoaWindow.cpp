#include "GameStub/Shell/GLCocoaWindow.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "GameStub/Shell/GLApplication.h"

GLCocoaWindow::GLCocoaWindow(Qt::WindowFlags style) : QWidget(nullptr, style) {
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

GLCocoaWindow::~GLCocoaWindow() = default;

void GLCocoaWindow::SetContentView(QWidget* view) {
    if (view == content_) return;
    if (content_ != nullptr) layout()->removeWidget(content_);
    content_ = view;
    if (view != nullptr) {
        view->setParent(this);
        layout()->addWidget(view);
        view->show();
    }
}

void GLCocoaWindow::SetFirstResponder(QWidget* responder) {
    firstResponder_ = responder;
    if (responder != nullptr) responder->setFocus(Qt::OtherFocusReason);
}

QRect GLCocoaWindow::ConstrainFrameRect(QRect frame, QScreen* screen) const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* const display = record_ != nullptr && record_->displayId < uint32_t(screens.size())
                                 ? screens[int(record_->displayId)]
                                 : nullptr;
    if (record_ != nullptr && record_->Mode() == 1 && !record_->windowedFullScreen) {
        if (record_->fullScreen) {
            if (display != nullptr) screen = display;
        } else {
            if (display != nullptr) frame.moveTopLeft(display->geometry().topLeft());
            return frame;
        }
    }
    QRect constrained = frame;
    if (screen != nullptr) {
        // As a window may not rise above its screen's usable top nor be taller than it.
        const QRect area = screen->availableGeometry();
        if (constrained.height() > area.height()) constrained.setHeight(area.height());
        if (constrained.top() < area.top()) constrained.moveTop(area.top());
        if (constrained.top() > area.bottom()) constrained.moveBottom(area.bottom());
    }
    if (record_ != nullptr && (record_->fullScreen || record_->windowedFullScreen))
        return QRect(QPoint(constrained.left(), constrained.top()), frame.size());
    return constrained;
}

QRect GLCocoaWindow::StandardFrame(QRect defaultFrame) {
    const QSize size =
        delegate_ != nullptr ? delegate_->WindowWillResize(this, defaultFrame.size()) : defaultFrame.size();
    const int dx = int((defaultFrame.width() - size.width()) * 0.5);
    const int dy = int((defaultFrame.height() - size.height()) * 0.5);
    return QRect(defaultFrame.topLeft() + QPoint(dx, dy), size);
}

void GLCocoaWindow::Zoom() {
    QScreen* const s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) return;
    performingZoom_ = true;
    SetFrame(StandardFrame(s->availableGeometry()), false);
    performingZoom_ = false;
}

void GLCocoaWindow::SetFrame(QRect frame, bool animate) {
    if (performingZoom_) {
        performingZoom_ = false;
        animate = true;
    }
    const bool running = IsAnimating();
    if (!animate) {
        if (running) {
            animation_->stop();
            EndLiveResize();
        }
        setGeometry(frame);
        return;
    }
    if (animation_ == nullptr) {
        animation_ = new QPropertyAnimation(this, "geometry", this);
        animation_->setDuration(kResizeMilliseconds);
        connect(animation_, &QAbstractAnimation::finished, this, [this] {
            // Each step's geometry comes back from the window system as an event of its own, and on
            // a busy machine some come after the last step: taken in here, inside the live resize,
            // they reach nobody, so the game hears the size once, after they are all in.
            QGuiApplication::sync();
            EndLiveResize();
        });
    }
    animation_->stop();
    animation_->setStartValue(geometry());
    animation_->setEndValue(frame);
    // An animated frame change is a live resize of the content: the game hears of the size it
    // ends at, and the GL device keeps its picture meanwhile. A change that takes over a running
    // one stays inside the same resize.
    if (!running) BeginLiveResize();
    animation_->start();
}

void GLCocoaWindow::BeginLiveResize() {
    if (auto* view = dynamic_cast<GLLayerView*>(content_)) view->ViewStartLiveResize();
}

void GLCocoaWindow::EndLiveResize() {
    if (auto* view = dynamic_cast<GLLayerView*>(content_)) view->ViewEndLiveResize();
}

bool GLCocoaWindow::IsAnimating() const {
    return animation_ != nullptr && animation_->state() == QAbstractAnimation::Running;
}

void GLCocoaWindow::SetLevel(int32_t level) {
    level_ = level;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, level > kNormalWindowLevel);
    if (flags == windowFlags()) return;
    if (QWindow* const handle = windowHandle()) {
        // Changing the widget's flags would hide the window and make a new one, and with it the
        // game's drawable; the window system's window takes the state in place (or the window
        // manager does, once the window is mapped).
        overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void GLCocoaWindow::ToggleFullScreen() {
    if (GLApplication* app = GLApplication::Shared()) app->ToggleFullScreen(nullptr);
}

void GLCocoaWindow::SetStyleMask(GLCocoaWindow** window, Qt::WindowFlags style) {
    GLCocoaWindow* const old = *window;
    // The level's own flag is the level's, not the style's.
    if (old == nullptr ||
        (old->windowFlags() & ~Qt::WindowStaysOnTopHint) == (style & ~Qt::WindowStaysOnTopHint))
        return;
    old->setUpdatesEnabled(false);
    // A resize running in the old window ends there: the content would otherwise stay in it.
    if (old->IsAnimating()) {
        old->animation_->stop();
        old->EndLiveResize();
    }
    auto* const next = new GLCocoaWindow(style);
    next->setGeometry(old->geometry());
    next->SetGLWindow(old->record_);
    QWidget* const content = old->content_;
    old->SetContentView(nullptr);
    next->SetContentView(content);
    next->setMouseTracking(true);
    next->setPalette(old->palette());
    next->SetDelegate(old->delegate_);
    old->SetDelegate(nullptr);
    next->setAttribute(Qt::WA_DeleteOnClose, old->testAttribute(Qt::WA_DeleteOnClose));
    next->SetLevel(old->level_);
    next->setWindowTitle(old->windowTitle());
    next->setMinimumSize(old->minimumSize());
    next->setMaximumSize(old->maximumSize());
    next->firstResponder_ = old->firstResponder_;
    const bool wasActive = old->isActiveWindow();
    const bool wasMinimized = old->isMinimized();
    const bool wasVisible = old->isVisible();
    if (wasMinimized)
        next->showMinimized();
    else if (wasVisible)
        next->show();
    if (wasActive) next->activateWindow();
    if (next->firstResponder_ != nullptr) next->firstResponder_->setFocus(Qt::OtherFocusReason);
    old->hide();
    old->deleteLater();
    *window = next;
}
