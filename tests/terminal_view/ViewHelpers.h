/*
 * Helpers for terminal view tests: they read a TScreen back as plain text, size a view like the
 * console, grab its pixels and save them as PNG or other files, and send synthetic key and mouse
 * events straight to a widget. RowText feeds ScreenText, which lets a test compare the whole
 * screen with one string.
 */
#pragma once
#include "telnet/view/TerminalView.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QVector>

// The text of one screen row, trailing blanks removed.
inline QString RowText(const TScreen& Screen, int Row) {
  const TLine& Line = Screen.LineAt(Row);
  QString Text;
  // Reads every column up to Cols(), so blank cells become spaces and are trimmed below.
  for (int Col = 0; Col < Screen.Cols(); ++Col) Text += QChar(Line.Chars[Col]);
  while (Text.endsWith(' ')) Text.chop(1);
  return Text;
}

// The rows 0..Rows-1 joined by newlines, trailing empty rows removed.
inline QString ScreenText(const TScreen& Screen) {
  QStringList Rows;
  for (int Row = 0; Row < Screen.Rows(); ++Row) Rows << RowText(Screen, Row);
  while (!Rows.isEmpty() && Rows.last().isEmpty()) Rows.removeLast();
  return Rows.join('\n');
}

// A view of the size the program's console gives it, with the program's
// cell size.
template <class View>
void ShapeLikeConsole(View& Terminal, int Rows = 20, int BackRows = 20) {
  Terminal.SetLineHeight(15);
  Terminal.SetCharWidth(8);
  Terminal.SetRows(Rows);
  Terminal.SetBackRows(BackRows);
  // Width fits 80 cells of 8 pixels, 6 pixels on each side and the scroll bar; height with the
  // default 20 rows is 4 + 300 + 4 = 308.
  Terminal.resize(6 + 80 * 8 + 6 + TCustomTerminalView::ScrollBarWidth, 4 + Rows * 15 + 4);
}

// Converting to RGB32 gives every grab the same pixel format, so images can be compared pixel by
// pixel.
inline QImage Render(QWidget& Widget) { return Widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline void SaveScreenshot(const QImage& Image, const QString& Name) {
  // QImage::save does not create directories, so the folder is made first.
  QDir().mkpath(QStringLiteral(NORVIK_BINARY_DIR "/screenshots"));
  Image.save(QStringLiteral(NORVIK_BINARY_DIR "/screenshots/") + Name);
}

inline QString Latin1(const char* Text) { return QString::fromLatin1(Text); }

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

inline void SendKey(QObject* Target, int Key, Qt::KeyboardModifiers Mods, const QString& Text) {
  QKeyEvent Event(QEvent::KeyPress, Key, Mods, Text);
  QApplication::sendEvent(Target, &Event);
}

// Types lower-case letters and blanks as their keys.
inline void TypeLetters(QObject* Target, const QString& Letters) {
  for (QChar Letter : Letters) {
    // Holds only for 'a'..'z' and space: 'c' gives Qt::Key_A + 2, while any other character maps
    // to a key outside the letters.
    int Key = Letter == ' ' ? int(Qt::Key_Space) : Qt::Key_A + (Letter.unicode() - 'a');
    SendKey(Target, Key, Qt::NoModifier, QString(Letter));
  }
}

inline void SendMouse(QWidget* Target, QEvent::Type Type, QPoint At, Qt::MouseButton Button = Qt::LeftButton) {
  // A release leaves no button held; a press or move counts the given button as held.
  Qt::MouseButtons Held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
  // Moves report NoButton as the acting button, as Qt does for real moves.
  QMouseEvent Event(Type, At, Target->mapToGlobal(At), Type == QEvent::MouseMove ? Qt::NoButton : Button, Held,
                    Qt::NoModifier);
  QApplication::sendEvent(Target, &Event);
}
