#pragma once
// A QIODevice over a TStream, so that Qt readers (QImageReader, QTextStream) can read content
// files straight from containers. Reading only.
#include <memory>

#include <QIODevice>

#include "Stream.h"

class TStreamDevice : public QIODevice {
    Q_OBJECT
public:
    // Does not own the stream, which must outlive the device.
    explicit TStreamDevice(TStream *stream, QObject *parent = nullptr);
    // Owns the stream.
    explicit TStreamDevice(std::unique_ptr<TStream> stream, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    std::unique_ptr<TStream> fOwned;
    TStream *fStream;
};
