#pragma once
#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

// The About window: a picture and four lines about the program while the
// program's own tune plays. Closing it stops the music, re-enables the
// button that opened it and destroys the window.
class TForm2 : public QWidget {
 public:
  // aboutButton is the main window's "ABOUT" button, enabled again at close;
  // null for the hidden About window made at start.
  explicit TForm2(QPushButton* aboutButton = nullptr);

  QGroupBox* GroupBox1;
  QLabel* Image1;
  QLabel *Label1, *Label2, *Label3, *Label4;

  void FormCreate();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  QPointer<QPushButton> aboutButton_;
};

// The "ABOUT" button's steps: a new About window, shown non-modally, the tune
// from memory in a loop, and the button disabled until the window closes.
TForm2* OpenAboutWindow(QPushButton* aboutButton);
