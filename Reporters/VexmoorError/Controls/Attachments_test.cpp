// The attachment list as the dialog uses it, under Qt's offscreen platform: one item per file
// whatever the letter case, drops between rows appended and onto rows refused, the selection dragged
// out as file URLs, and an item dragged onto another view of the window removed with its animation.
#include "Reporters/VexmoorError/Controls/Attachments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Reporters/VexmoorError/Controls/OpenURL.h"

namespace {

namespace fs = std::filesystem;

// QApplication keeps references to argc and argv, so they are static and live as long as it does.
// The platform is chosen in the environment before the constructor reads it, and the one instance
// is shared by all tests and not deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "controls-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Keeps the event loop turning in slices of up to 10 ms until the condition holds, since
// animations and window events advance only while events are processed. After 60 seconds it gives
// up and returns false, so a missing signal fails the test instead of hanging it.
template <typename Condition>
bool RunUntil(Condition condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Builds a small window with the table above a text view, the second view that drags can end on.
// The window is the parent of the table, the text view and the controller, so the plain pointers
// are valid until TearDown resets it.
class AttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application must exist before the first widget is made.
        App();
        std::string pattern = (std::filesystem::temp_directory_path() / "attachmentsXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        table_ = new AttachmentsTableView;
        text_ = new QPlainTextEdit;
        layout->addWidget(table_);
        layout->addWidget(text_);
        controller_ = new AttachmentsArrayController(window_.get());
        controller_->AwakeFromNib(table_);
        window_->resize(400, 300);
        window_->show();
    }
    void TearDown() override {
        // The opener may hold references to a test's local variables, so it is taken out before
        // anything else.
        SetUrlOpener(nullptr);
        window_.reset();
        fs::remove_all(root_);
    }
    // Creates a real file whose content is its own name and returns its full path.
    std::string File(const std::string& name) {
        const std::string path = root_ + "/" + name;
        std::ofstream(path) << name;
        return path;
    }
    static std::unique_ptr<QMimeData> Drop(const std::string& path) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return data;
    }
    std::string root_;
    std::unique_ptr<QWidget> window_;
    AttachmentsTableView* table_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    AttachmentsArrayController* controller_ = nullptr;
};

TEST_F(AttachmentsTest, OneItemPerFileWhateverTheLetterCase) {
    const std::string log = File("Error.txt");
    controller_->AddAttachment(QString::fromStdString(log));
    controller_->AddAttachment(QString::fromStdString(log));
    // No file of this spelling is created: the duplicate check works on the path text alone.
    controller_->AddAttachment(QString::fromStdString(root_ + "/ERROR.TXT"));
    ASSERT_EQ(controller_->rowCount(), 1);
    EXPECT_EQ(controller_->Items()[0].Display(), " Error.txt");
    EXPECT_FALSE(controller_->Items()[0].Icon().isNull());
    EXPECT_TRUE(controller_->AttachmentExists(QString::fromStdString(root_ + "/error.TXT")));
}

TEST_F(AttachmentsTest, DropsBetweenRowsAppendAndDropsOntoRowsAreRefused) {
    controller_->AddAttachment(QString::fromStdString(File("a.txt")));
    controller_->AddAttachment(QString::fromStdString(File("b.txt")));
    const std::string c = File("c.txt");
    // The order of the cases matters. The fourth attaches c.txt, which is why the fifth, with the
    // same path, is refused; the first offers c.txt too but must leave it unattached.
    struct Case {
        const char* name;
        std::string path;
        int row;
        bool ontoRow;
        bool accepted;
    };
    const Case cases[] = {
        {"onto the first row", c, -1, true, false},
        {"an attached file between rows", root_ + "/A.TXT", 1, false, false},
        {"no file URL", "", 1, false, false},
        {"between the two rows", c, 1, false, true},
        {"the same file again, below the rows", c, -1, false, false},
    };
    for (const Case& k : cases) {
        std::unique_ptr<QMimeData> data;
        if (k.path.empty()) {
            data = std::make_unique<QMimeData>();
            // The data does hold a URL, so the refusal comes from its not being a local file and
            // not from an empty drop.
            data->setUrls({QUrl(QStringLiteral("https://example.invalid/x"))});
        } else {
            data = Drop(k.path);
        }
        // Follows Qt's convention: a drop onto a row has that row as parent and row -1, while a
        // drop between rows has an invalid parent and the row number.
        const QModelIndex parent = k.ontoRow ? controller_->index(0, 0) : QModelIndex();
        EXPECT_EQ(controller_->canDropMimeData(data.get(), Qt::CopyAction, k.row, 0, parent), k.accepted)
            << k.name;
        // Runs after the question above, because an accepted drop attaches the file and would turn
        // the answer for the same path to false.
        EXPECT_EQ(controller_->dropMimeData(data.get(), Qt::CopyAction, k.row, 0, parent), k.accepted)
            << k.name;
    }
    // The file dropped between rows went to the end.
    const QStringList paths = controller_->Paths();
    ASSERT_EQ(paths.size(), 3);
    // Dropped at row 1 between a.txt and b.txt, the file still stands at index 2.
    EXPECT_EQ(paths[2].toStdString(), c);
}

TEST_F(AttachmentsTest, TheSelectionIsDraggedOutAsFileUrls) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        controller_->AddAttachment(QString::fromStdString(File(name)));
    // Select without Clear adds to the selection, so rows 0 and 2 end up selected together with
    // row 1 left out.
    table_->selectionModel()->select(controller_->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table_->selectionModel()->select(controller_->index(2, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The row under the mouse is not what goes: the selection does.
    std::unique_ptr<QMimeData> data(controller_->mimeData({controller_->index(1, 0)}));
    ASSERT_TRUE(data->hasFormat("text/uri-list"));
    const QList<QUrl> urls = data->urls();
    // Row 1 was passed in, yet two URLs come out, those of rows 0 and 2 in row order.
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile().toStdString(), root_ + "/a.txt");
    EXPECT_EQ(urls[1].toLocalFile().toStdString(), root_ + "/c.txt");
}

TEST_F(AttachmentsTest, AnItemDraggedOntoTheTextViewVanishesAndOutsideTheWindowStays) {
    controller_->AddAttachment(QString::fromStdString(File("a.txt")));
    controller_->AddAttachment(QString::fromStdString(File("b.txt")));
    // Selects b.txt, the item the three drag ends below are about; the first two must leave it in
    // place for the third.
    table_->selectRow(1);
    ASSERT_TRUE(RunUntil([&] { return window_->isVisible(); }));

    // Over the table itself and outside the window: an ordinary drag end, nothing removed.
    EXPECT_FALSE(table_->DraggedImageEndedAt(table_->mapToGlobal(table_->rect().center()), Qt::MoveAction));
    // Fifty pixels left of and above the window's corner lies outside its rectangle.
    EXPECT_FALSE(table_->DraggedImageEndedAt(window_->mapToGlobal(QPoint(-50, -50)), Qt::LinkAction));
    EXPECT_EQ(controller_->rowCount(), 2);

    bool ended = false;
    QObject::connect(table_, &AttachmentsTableView::poofEnded, [&] { ended = true; });
    // Removal works even with IgnoreAction, since the place alone decides.
    EXPECT_TRUE(table_->DraggedImageEndedAt(text_->mapToGlobal(text_->rect().center()), Qt::IgnoreAction));
    ASSERT_EQ(controller_->rowCount(), 1);
    EXPECT_EQ(controller_->Paths()[0].toStdString(), root_ + "/a.txt");
    ASSERT_NE(table_->Poof(), nullptr) << "the vanishing animation plays where the item was dropped";
    // The fade needs a running event loop to finish. Poof() is null right after, as the pointer is
    // cleared before the signal.
    EXPECT_TRUE(RunUntil([&] { return ended; }));
    EXPECT_EQ(table_->Poof(), nullptr);
}

TEST_F(AttachmentsTest, ADoubleClickOpensTheFirstSelectedFile) {
    std::vector<std::string> opened;
    // Records the URL in place of starting a program, and returns true as an opener that
    // succeeded.
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    controller_->AddAttachment(QString::fromStdString(File("a b.txt")));
    controller_->AddAttachment(QString::fromStdString(File("c.txt")));
    table_->selectRow(1);
    // Row 0 is clicked while row 1 is selected, so c.txt must be the file that opens.
    controller_->AttachedFilesDoubleClicked(controller_->index(0, 0));
    controller_->AttachedFilesDoubleClicked(QModelIndex());  // not on a row: nothing
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "file://" + root_ + "/c.txt");
}

}  // namespace
