#pragma once
#include <QByteArray>
#include <QImage>

// Decodes a baseline or progressive JPEG held in memory with libjpeg.
// A damaged picture gives a null image; the program then shows no picture.
QImage DecodeJpeg(const QByteArray& data);
