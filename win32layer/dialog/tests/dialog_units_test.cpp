/*
 * Tests the arithmetic that sizes dialogs: MulDiv rounding, the average character width, dialog
 * units to pixels, and the font chosen for a template face and resolution. One test measures real
 * base units with Pango and runs only when IPAPGothic is what Pango loads.
 */
#include "dialog_units.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "dialog_font.h"

using namespace win32layer;

// Halves round away from zero whatever the signs: 45*6/4 = 67.5 gives 68, and -68 with one or
// three operands negative. A zero denominator and a product past int, 0x40000000*4, both give -1.
TEST(MulDiv, RoundsHalfAwayFromZero)
{
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        {163, 7, 4, 285},  /* 285.25 */
        {119, 12, 8, 179}, /* 178.5 */
        {45, 6, 4, 68},    /* 67.5 */
        {-45, 6, 4, -68},   {45, -6, 4, -68}, {45, 6, -4, -68},
        {-45, -6, -4, -68}, {10, 7, 4, 18},                           /* 17.5 */
        {0, 7, 4, 0},       {5, 1, 0, -1},    {0x40000000, 4, 1, -1}, /* overflows int */
    };
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << "*" << c.numerator << "/" << c.denominator;
}

// The width divided by 52, rounded half up: 337/52 = 6.48 gives 6, 338/52 = 6.5 gives 7, 390/52 =
// 7.5 gives 8.
TEST(DialogUnits, AverageWidthIsTheRoundedFiftySecond)
{
    struct Case {
        int lettersWidth, expected;
    } cases[] = {{311, 6}, {337, 6}, {338, 7}, {368, 7}, {389, 7}, {390, 8}, {0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(AverageCharWidth(c.lettersWidth), c.expected) << c.lettersWidth;
}

// Horizontal fields use x/4 and vertical ones y/8, each rounded alone: 110*7/4 = 192.5 gives 193,
// 35*12/8 = 52.5 gives 53, 163*7/4 = 285.25 gives 285.
TEST(DialogUnits, ScalesEachFieldOnItsOwn)
{
    /* The quit button and the dialog frame at base units 7 x 12. */
    BaseUnits base{7, 12};
    PixelRect quit = DialogUnitsToPixels({110, 75, 45, 35}, base);
    EXPECT_EQ(quit.x, 193);     /* 192.5 */
    EXPECT_EQ(quit.y, 113);     /* 112.5 */
    EXPECT_EQ(quit.width, 79);  /* 78.75 */
    EXPECT_EQ(quit.height, 53); /* 52.5 */
    PixelRect frame = DialogUnitsToPixels({0, 0, 163, 119}, base);
    EXPECT_EQ(frame.width, 285);
    EXPECT_EQ(frame.height, 179);
}

TEST(DialogFont, MapsTheTemplateFace)
{
    DialogFont font = ChooseDialogFont(9, "ＭＳ Ｐゴシック", 96);
    // rfind with position 0 checks that the family list starts with IPAPGothic; an unknown face
    // falls back to a list naming Sans.
    EXPECT_EQ(font.family.rfind("IPAPGothic,", 0), 0u) << font.family;
    EXPECT_NE(ChooseDialogFont(12, "Unknown Face", 96).family.find("Sans"), std::string::npos);
}

TEST(DialogFont, SizedForTheScreensResolution)
{
    /* Windows: the point size times dpi / 72, rounded. */
    struct Case {
        // A point size of 0 sizes like 9 (12 px at 96 dpi, 24 at 192), and 8 pt at 120 dpi is
        // 13.33, rounded to 13.
        int pointSize, dpi, pixelSize;
    } cases[] = {
        {9, 96, 12},  {0, 96, 12},  {12, 96, 16}, {9, 192, 24}, {0, 192, 24},
        {9, 144, 18}, {9, 120, 15}, {9, 72, 9},   {8, 120, 13}, /* 13.33 */
    };
    for (const Case &c : cases) {
        DialogFont font = ChooseDialogFont(c.pointSize, "ＭＳ Ｐゴシック", c.dpi);
        EXPECT_EQ(font.pixelSize, c.pixelSize) << c.pointSize << " pt at " << c.dpi << " dpi";
        EXPECT_EQ(font.dpi, c.dpi);
    }
}

/* The family Pango actually picks for font. */
static std::string LoadedFamily(const DialogFont &font)
{
    // Loads the description through the default Pango cairo font map and reports the loaded font's
    // family, or an empty string when nothing loads.
    PangoFontMap *map = pango_cairo_font_map_get_default();
    PangoContext *context = pango_font_map_create_context(map);
    PangoFontDescription *description = pango_font_description_from_string(font.family.c_str());
    pango_font_description_set_absolute_size(description, font.pixelSize * PANGO_SCALE);
    PangoFont *loaded = pango_font_map_load_font(map, context, description);
    std::string family;
    if (loaded != nullptr) {
        PangoFontDescription *described = pango_font_describe(loaded);
        // Copied into family before described is freed, since the returned string belongs to it.
        family = pango_font_description_get_family(described);
        pango_font_description_free(described);
        g_object_unref(loaded);
    }
    pango_font_description_free(description);
    g_object_unref(context);
    return family;
}

TEST(DialogFont, BaseUnitsOfIpaPGothicAtNinePoints)
{
    // The expected units rest on this font's metrics, so any substituted family skips the test.
    if (LoadedFamily(ChooseDialogFont(9, "ＭＳ Ｐゴシック", 96)) != "IPAPGothic")
        GTEST_SKIP() << "IPAPGothic (fonts-ipafont-gothic) is not installed";
    struct Case {
        int dpi, x, y;
    } cases[] = {
        /* 12 px: letters 368 px wide; ascent 10.56 and descent 1.44
           round to 11 + 1. */
        {96, 7, 12},
        /* 24 px: twice as wide; 21.12 + 2.88 round to 21 + 3. */
        {192, 14, 24},
    };
    // At 96 dpi x is 368/52 = 7.08, rounded to 7, the same rounding AverageCharWidth shows.
    for (const Case &c : cases) {
        BaseUnits base = MeasureBaseUnits(ChooseDialogFont(9, "ＭＳ Ｐゴシック", c.dpi));
        EXPECT_EQ(base.x, c.x) << c.dpi << " dpi";
        EXPECT_EQ(base.y, c.y) << c.dpi << " dpi";
    }
}
