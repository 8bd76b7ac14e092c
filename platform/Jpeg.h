#pragma once
#include <QByteArray>
#include <QImage>
#include <functional>

// Decodes a baseline or progressive JPEG held in memory with libjpeg.
// A damaged picture gives a null image; the program then shows no picture.
// For a progressive picture, onPass (when given) sees the whole picture after
// each scan, coarse first, so a window can show it while it decodes.
QImage DecodeJpeg(const QByteArray& data, const std::function<void(const QImage&)>& onPass = {});
