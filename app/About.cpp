#include "app/About.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/Texts.h"
#include "app/Unscramble.h"
#include "music/Music.h"
#include "platform/Jpeg.h"
#include "resources/music/AboutPicture.h"
#include "resources/music/Tune.h"

namespace {

// What the window says, kept scrambled in the binary.
constexpr TScrambled kStoredCaption("About Norvik Control Panel");
constexpr TScrambled kStoredName("Norvik Control Panel ");
constexpr TScrambled kStoredCredit("Written by the Norvik team");
constexpr TScrambled kStoredDownload("User guide: guide/index.html beside the program");
constexpr TScrambled kStoredFtpCredit("FTP client: FileZilla, by the FileZilla Project");

QLabel* AddLabel(QWidget* parent, int left, int top, bool bold) {
  auto* label = new QLabel(parent);
  label->move(left, top);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

void SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();  // grows to the right from its position
}

}  // namespace

TForm2::TForm2(QPushButton* aboutButton) : aboutButton_(aboutButton) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Only the main window's close ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  move(320, 250);
  setFixedSize(372, 339);
  BuildControls();
  FormCreate();
}

void TForm2::BuildControls() {
  GroupBox1 = new QGroupBox(QStringLiteral("About"), this);
  GroupBox1->setGeometry(16, 16, 337, 305);
  Image1 = new QLabel(GroupBox1);
  Image1->setGeometry(65, 11, 215, 206);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // unscaled; the picture's edge is cut
  Label1 = AddLabel(GroupBox1, 90, 223, true);
  Label2 = AddLabel(GroupBox1, 98, 242, true);
  Label3 = AddLabel(GroupBox1, 8, 261, false);
  Label4 = AddLabel(GroupBox1, 72, 280, false);
}

void TForm2::FormCreate() {
  QString version = kStoredVersion.Stored();
  setWindowTitle(Unscramble(kStoredCaption.Stored()));
  SetLabelText(Label1, Unscramble(kStoredName.Stored() + version));
  SetLabelText(Label2, Unscramble(kStoredCredit.Stored()));
  SetLabelText(Label3, Unscramble(kStoredDownload.Stored()));
  SetLabelText(Label4, Unscramble(kStoredFtpCredit.Stored()));
}

void TForm2::closeEvent(QCloseEvent* event) {
  StopModule();
  if (aboutButton_) aboutButton_->setEnabled(true);
  event->accept();  // WA_DeleteOnClose destroys the window
}

// The picture is decoded when the window first shows, each scan of the
// progressive picture painted as it arrives.
void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!Image1->pixmap().isNull()) return;
  const QByteArray picture(reinterpret_cast<const char*>(kAboutJpg), static_cast<qsizetype>(kAboutJpgSize));
  const QImage decoded = DecodeJpeg(picture, [this](const QImage& pass) {
    Image1->setPixmap(QPixmap::fromImage(pass));
    Image1->repaint();
  });
  Image1->setPixmap(QPixmap::fromImage(decoded));
}

TForm2* OpenAboutWindow(QPushButton* aboutButton) {
  auto* about = new TForm2(aboutButton);
  about->show();
  // No sound device or a failed start leaves the window open and silent.
  PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory);
  if (aboutButton) aboutButton->setEnabled(false);
  return about;
}
