#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;
class QImage;

namespace imaging {

// Whether the stream from start holds every byte the reader of that format takes for the picture.
// The JPEG, BMP and GIF readers fill a file that ends early with invented rows and report success,
// so each format is walked to its own end: JPEG's end-of-image marker, the BMP pixel data its header
// promises (or the RLE end mark), GIF's trailer, PNG's IEND chunk. Other formats pass. The device is
// left where it was. image is what the reader made of the stream: the pixels an RLE BMP's codes skip,
// which the reader leaves uninitialised, are set to palette entry 0 in it.
bool stream_complete(QIODevice* device, qint64 start, const QByteArray& format, QImage* image);

}  // namespace imaging
