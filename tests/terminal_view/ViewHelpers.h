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
  Terminal.resize(6 + 80 * 8 + 6 + TCustomTerminalView::ScrollBarWidth, 4 + Rows * 15 + 4);
}

inline QImage Render(QWidget& Widget) { return Widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline void SaveScreenshot(const QImage& Image, const QString& Name) {
  QDir().mkpath(QStringLiteral(NORVIK_BINARY_DIR "/screenshots"));
  Image.save(QStringLiteral(NORVIK_BINARY_DIR "/screenshots/") + Name);
}

inline QString Latin1(const char* Text) { return QString::fromLatin1(Text); }
