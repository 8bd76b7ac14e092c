#pragma once
#include <QString>
#include <ostream>

// Failed expectations print texts as text, not as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
