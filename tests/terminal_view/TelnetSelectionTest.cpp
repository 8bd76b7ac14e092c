/*
 * Sends synthetic mouse events to a TTelnetTerminal laid out like the console and checks the
 * selection they leave. A drag gives a SelectRect snapped to cell edges only when it goes down and
 * right or stays in one cell; otherwise, and after a plain click, SelectRect.top() is -1, which
 * these tests read as no selection. While the button is held DragRect holds the dotted rectangle,
 * and it is null after release. The last test renders the view and checks the outline's pixels.
 */
#include "telnet/view/TelnetTerminal.h"
#include "tests/terminal_view/ViewHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// Cells of the console shape: 8 x 15 pixels inside margins of 6 and 4.
QPoint InCell(int Col, int Row) { return {6 + Col * 8 + 3, 4 + Row * 15 + 7}; }

class TelnetSelection : public testing::Test {
 protected:
  TTelnetTerminal Terminal;

  void SetUp() override { ShapeLikeConsole(Terminal); }

  // A press, a move at the start point, a move to the end point and a release, the same order
  // DrawsADottedRectangleWhileDragging uses by hand.
  void Drag(QPoint From, QPoint To) {
    SendMouse(&Terminal, QEvent::MouseButtonPress, From);
    SendMouse(&Terminal, QEvent::MouseMove, From);
    SendMouse(&Terminal, QEvent::MouseMove, To);
    SendMouse(&Terminal, QEvent::MouseButtonRelease, To);
  }
};

struct DragCase {
  const char* Name;
  QPoint From, To;
  std::optional<QRect> Selection;  // left, top, right, bottom edges
};

// setCoords makes right and bottom inclusive, so Edges(22, 19, 94, 83) is 73 pixels wide.
QRect Edges(int Left, int Top, int Right, int Bottom) {
  QRect Rect;
  Rect.setCoords(Left, Top, Right, Bottom);
  return Rect;
}

void PrintTo(const DragCase& Case, std::ostream* Out) {
  *Out << Case.Name << " from (" << Case.From.x() << "," << Case.From.y() << ") to (" << Case.To.x() << ","
       << Case.To.y() << ")";
}

class TelnetSelectionDrags : public TelnetSelection, public testing::WithParamInterface<DragCase> {};

// Without an expected rectangle, only top is checked, because a cleared selection sets top to -1.
TEST_P(TelnetSelectionDrags, LeaveARectangleOnCellEdgesOrNone) {
  Drag(GetParam().From, GetParam().To);
  if (GetParam().Selection)
    EXPECT_EQ(Terminal.SelectRect, *GetParam().Selection);
  else
    EXPECT_EQ(Terminal.SelectRect.top(), -1);
  EXPECT_TRUE(Terminal.DragRect().isNull()) << "the dotted rectangle is gone after the release";
}

// DownAndRight: cell (2,1) has left 6+2*8 = 22 and top 4+15 = 19; cell (10,4) has right 6+10*8+8 =
// 94 and bottom 4+4*15+15+4 = 83. PastTheScrollBar is clamped to column 79's right edge, 646.
INSTANTIATE_TEST_SUITE_P(
    Directions, TelnetSelectionDrags,
    testing::Values(
        // Bottom is the last row's top + LineHeight + 4, right the last column's left + CharWidth.
        DragCase{"DownAndRight", InCell(2, 1), InCell(10, 4), Edges(22, 19, 94, 83)},
        DragCase{"WithinOneCell", InCell(3, 2), InCell(3, 2) + QPoint(1, 0), Edges(30, 34, 38, 53)},
        DragCase{"UpAndLeft", InCell(10, 4), InCell(2, 1), std::nullopt},
        DragCase{"Up", InCell(5, 6), InCell(9, 2), std::nullopt},
        DragCase{"Left", InCell(9, 2), InCell(3, 6), std::nullopt},
        DragCase{"PastTheScrollBarStopsAtTheLastColumn", InCell(78, 0), QPoint(5000, 12),
                 Edges(6 + 78 * 8, 4, 6 + 80 * 8, 4 + 19)}),
    [](const testing::TestParamInfo<DragCase>& Info) { return Info.param.Name; });

// Press and release at one point, with no move in between, must not leave a selection.
TEST_F(TelnetSelection, AClickWithoutMovingSelectsNothing) {
  SendMouse(&Terminal, QEvent::MouseButtonPress, InCell(4, 4));
  SendMouse(&Terminal, QEvent::MouseButtonRelease, InCell(4, 4));
  EXPECT_EQ(Terminal.SelectRect.top(), -1);
}

TEST_F(TelnetSelection, DrawsADottedRectangleWhileDragging) {
  SendMouse(&Terminal, QEvent::MouseButtonPress, InCell(1, 1));
  SendMouse(&Terminal, QEvent::MouseMove, InCell(1, 1));
  SendMouse(&Terminal, QEvent::MouseMove, InCell(3, 2));
  // Mid-drag the dotted rectangle already snaps to the same cell edges a finished selection would,
  // from cell (1,1) to cell (3,2), while SelectRect is still unset.
  EXPECT_EQ(Terminal.DragRect(), Edges(14, 19, 38, 53));
  EXPECT_EQ(Terminal.SelectRect.top(), -1);
}

// The loop repeats with both buttons to show that clearing does not depend on which button is
// pressed.
TEST_F(TelnetSelection, TheNextPressOfAnyButtonRemovesTheSelection) {
  for (Qt::MouseButton Button : {Qt::LeftButton, Qt::RightButton}) {
    Drag(InCell(2, 1), InCell(10, 4));
    ASSERT_EQ(Terminal.SelectRect, Edges(22, 19, 94, 83));
    int Presses = 0;
    Terminal.OnMouseDown = [&](TCustomTerminalView*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
      ++Presses;
      EXPECT_NE(Terminal.SelectRect.top(), -1) << "OnMouseDown runs before the selection goes";
    };
    SendMouse(&Terminal, QEvent::MouseButtonPress, InCell(0, 0), Button);
    EXPECT_EQ(Terminal.SelectRect.top(), -1);
    // Clearing resets only top; left keeps its old 22.
    EXPECT_EQ(Terminal.SelectRect.left(), 22);
    SendMouse(&Terminal, QEvent::MouseButtonRelease, InCell(0, 0), Button);
    // The handler is removed so the next iteration's Drag neither counts nor checks presses.
    Terminal.OnMouseDown = nullptr;
    EXPECT_EQ(Presses, 1);
  }
}

// On blue cells both lines of the outline show: black on the selection's
// edges, white one pixel further out.
TEST_F(TelnetSelection, SelectionIsOutlinedBlackInsideWhite) {
  // Clearing with a blue background (SGR 44) makes every cell around the selection blue, so both
  // outline colours stand out.
  Terminal.Clear();
  Terminal.WriteText(
      "\x1B[44m\x1B[2J\x1B[1;37;44mroot@receiver:~# ls -l /etc/enigma2\r\n"
      "-rw-r--r--    1 root     root         1234 Jan  1 00:00 \x1B[1;32mlamedb\x1B[1;37m\r\n"
      "-rw-r--r--    1 root     root          567 Jan  1 00:00 settings\r\n"
      "drwxr-xr-x    2 root     root            0 Jan  1 00:00 \x1B[1;36mbouquets\r\n");
  // Rendered before the drag, to prove that the sampled pixels were blue until the selection was
  // drawn.
  const QImage Before = Render(Terminal);
  Drag(InCell(55, 1), InCell(62, 3));
  const QRect S = Terminal.SelectRect;
  ASSERT_NE(S.top(), -1);
  const QImage Image = Render(Terminal);
  SaveScreenshot(Image, "terminal_selection.png");
  const QRgb Black = qRgb(0, 0, 0), White = qRgb(255, 255, 255), Blue = qRgb(0, 0, 168);
  struct Edge {
    const char* Name;
    QPoint BlackAt, WhiteAt, InsideAt;
  };
  // Black: left..right, top..bottom-2; white around it, down to bottom-1.
  const int MidY = S.top() + 3, MidX = S.left() + 3;
  // Each sample sits three pixels in from a corner so it lands on the middle of one edge, away
  // from where two edges meet.
  const Edge Edges[] = {
      {"left", {S.left(), MidY}, {S.left() - 1, MidY}, {S.left() + 1, MidY}},
      {"right", {S.right(), MidY}, {S.right() + 1, MidY}, {S.right() - 1, MidY}},
      {"top", {MidX, S.top()}, {MidX, S.top() - 1}, {MidX, S.top() + 1}},
      {"bottom", {MidX, S.bottom() - 2}, {MidX, S.bottom() - 1}, {MidX, S.bottom() - 3}},
  };
  // SCOPED_TRACE adds the edge's name to any failure reported inside the loop.
  for (const Edge& E : Edges) {
    SCOPED_TRACE(E.Name);
    EXPECT_EQ(Before.pixel(E.BlackAt), Blue) << "the cell is blue without the selection";
    EXPECT_EQ(Before.pixel(E.WhiteAt), Blue);
    EXPECT_EQ(Image.pixel(E.BlackAt), Black);
    EXPECT_EQ(Image.pixel(E.WhiteAt), White);
    EXPECT_EQ(Image.pixel(E.InsideAt), Blue) << "one pixel wide";
  }
}

}  // namespace
