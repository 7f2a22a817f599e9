// The option pictures and the definitions resource.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>

#include "TestSupport.h"

#include "controls/PlendoOptions.h"

namespace {

// Share of the pixels that differ from the top-left corner's colour.
double DrawnShare(const QImage &image)
{
    const QRgb background = image.pixel(0, 0);
    int differ = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            differ += image.pixel(x, y) != background;
    return double(differ) / (image.width() * image.height());
}

TEST(PlendoOptions, PicturesByNameAtTheirSizes)
{
    TPlendoOptions form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Plendo Options"));
    struct Case {
        const char *name;
        QSize size;
        bool autoSize;
    } cases[] = {
        {"iInfoLeft", {275, 175}, true},       {"iInfoTop", {275, 175}, true},
        {"iInfoBottom", {275, 175}, true},     {"iInfoRight", {275, 175}, true},
        {"iNextPrevious", {}, true},           {"iMovieSpeed", {}, true},
        {"iCircularController", {}, true},     {"iPreviewFontSize", {172, 58}, false},
        {"iImageBelow2", {}, true},            {"iMovieBelow2", {}, true},
        {"iMovieOverlap2", {}, true},          {"iImageOverlap2", {}, true},
    };
    QList<QImage> drawn;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *picture = form.fpOptionImages->findChild<TOptionPicture *>(QString::fromLatin1(c.name));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->AutoSize(), c.autoSize);
        if (c.size.isValid()) {
            EXPECT_EQ(picture->size(), c.size);
        }
        const QImage image = picture->pixmap().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), picture->size());
        if (c.autoSize) {
            // A drawing, not a blank, and unlike every other picture.
            EXPECT_GT(DrawnShare(image), 0.03);
            for (const QImage &other : drawn)
                EXPECT_NE(image, other);
            drawn << image;
        }
    }
    EXPECT_EQ(form.fpOptionImages->findChildren<TOptionPicture *>().size(), 12);
    // For a look by eye.
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    form.fpOptionImages->grab().save(testsupport::buildDir() + QStringLiteral("/shots/option-pictures.png"));
}

TEST(PlendoOptions, DefinitionsResource)
{
    const QString &text = OptionDefinitionsText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<OPTIONDEFINITIONS ")));
    EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("</OPTIONDEFINITIONS>")));
}

} // namespace
