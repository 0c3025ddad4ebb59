#pragma once
// The enumerated values of the word-processor object model, under their automation names.

namespace wordproc {

// Booleans and the two "special" tri-state values of font attributes.
inline constexpr long wdTrue = -1;
inline constexpr long wdFalse = 0;
inline constexpr long wdToggle = 9999998;
inline constexpr long wdUndefined = 9999999;

// Units of movement.
inline constexpr long wdCharacter = 1;
inline constexpr long wdWord = 2;
inline constexpr long wdParagraph = 4;
inline constexpr long wdLine = 5;
inline constexpr long wdStory = 6;

// Move or extend.
inline constexpr long wdMove = 0;
inline constexpr long wdExtend = 1;

// Collapse directions.
inline constexpr long wdCollapseEnd = 0;
inline constexpr long wdCollapseStart = 1;

// GoTo targets and directions.
inline constexpr long wdGoToBookmark = -1;
inline constexpr long wdGoToSection = 0;
inline constexpr long wdGoToFirst = 1;
inline constexpr long wdGoToNext = 2;
inline constexpr long wdGoToPrevious = 3;
inline constexpr long wdGoToLast = -1;

// Find wrap modes and replace modes.
inline constexpr long wdFindStop = 0;
inline constexpr long wdFindContinue = 1;
inline constexpr long wdFindAsk = 2;
inline constexpr long wdReplaceNone = 0;
inline constexpr long wdReplaceOne = 1;
inline constexpr long wdReplaceAll = 2;

// Style types and built-in style identities.
inline constexpr long wdStyleTypeParagraph = 1;
inline constexpr long wdStyleTypeCharacter = 2;
inline constexpr long wdStyleTypeTable = 3;
inline constexpr long wdStyleTypeList = 4;
inline constexpr long wdStyleNormal = -1;
inline constexpr long wdStyleDefaultParagraphFont = -66;

// Underline kinds (the ones the reader distinguishes; others read as single).
inline constexpr long wdUnderlineNone = 0;
inline constexpr long wdUnderlineSingle = 1;
inline constexpr long wdUnderlineWords = 2;
inline constexpr long wdUnderlineDouble = 3;
inline constexpr long wdUnderlineDotted = 4;
inline constexpr long wdUnderlineThick = 6;

// Paragraph borders.
inline constexpr long wdBorderTop = -1;
inline constexpr long wdBorderLeft = -2;
inline constexpr long wdBorderBottom = -3;
inline constexpr long wdBorderRight = -4;
inline constexpr long wdBorderHorizontal = -5;

// Border line styles and widths (widths in eighths of a point).
inline constexpr long wdLineStyleNone = 0;
inline constexpr long wdLineStyleSingle = 1;
inline constexpr long wdLineStyleDot = 2;
inline constexpr long wdLineStyleDashSmallGap = 3;
inline constexpr long wdLineStyleDashLargeGap = 4;
inline constexpr long wdLineStyleDashDot = 5;
inline constexpr long wdLineStyleDashDotDot = 6;
inline constexpr long wdLineStyleDouble = 7;
inline constexpr long wdLineStyleTriple = 8;
inline constexpr long wdLineWidth025pt = 2;
inline constexpr long wdLineWidth050pt = 4;
inline constexpr long wdLineWidth075pt = 6;
inline constexpr long wdLineWidth100pt = 8;
inline constexpr long wdLineWidth150pt = 12;
inline constexpr long wdLineWidth225pt = 18;
inline constexpr long wdLineWidth300pt = 24;
inline constexpr long wdLineWidth450pt = 36;
inline constexpr long wdLineWidth600pt = 48;
inline constexpr long wdColorAutomatic = -16777216;

// Bookmark sorting.
inline constexpr long wdSortByName = 0;
inline constexpr long wdSortByLocation = 1;

// Views.
inline constexpr long wdNormalView = 1;
inline constexpr long wdOutlineView = 2;
inline constexpr long wdPrintView = 3;

// The 17 colour indexes of shading.
inline constexpr long wdAuto = 0;
inline constexpr long wdBlack = 1;
inline constexpr long wdBlue = 2;
inline constexpr long wdTurquoise = 3;
inline constexpr long wdBrightGreen = 4;
inline constexpr long wdPink = 5;
inline constexpr long wdRed = 6;
inline constexpr long wdYellow = 7;
inline constexpr long wdWhite = 8;
inline constexpr long wdDarkBlue = 9;
inline constexpr long wdTeal = 10;
inline constexpr long wdGreen = 11;
inline constexpr long wdViolet = 12;
inline constexpr long wdDarkRed = 13;
inline constexpr long wdDarkYellow = 14;
inline constexpr long wdGray50 = 15;
inline constexpr long wdGray25 = 16;

// Document property types.
inline constexpr long msoPropertyTypeNumber = 1;
inline constexpr long msoPropertyTypeBoolean = 2;
inline constexpr long msoPropertyTypeDate = 3;
inline constexpr long msoPropertyTypeString = 4;
inline constexpr long msoPropertyTypeFloat = 5;

// Characters of the story as its Text reads them.
inline constexpr char kParagraphMark = '\r';    // 13
inline constexpr char kPageBreak = '\f';        // 12, also a section break
inline constexpr char kLineBreak = '\v';        // 11
inline constexpr char kCellEndText[] = "\r\a";  // end of a cell or of a row
inline constexpr char kPictureChar = '\x01';    // an inline picture

// Error numbers raised by the model (component::Error::number), with their sources.
inline constexpr long kErrBadParameter = 4120;
inline constexpr long kErrCommandFailed = 4198;
inline constexpr long kErrNothingSelected = 4605;
inline constexpr long kErrNoSuchBookmark = 5101;
inline constexpr long kErrFileNotFound = 5174;
inline constexpr long kErrStyleExists = 5173;
inline constexpr long kErrCorruptFile = 5792;
inline constexpr long kErrNoSuchMember = 5941;
inline constexpr long kErrCellNotAddressable = 5991;
inline constexpr long kErrValueUnavailable = -2147467259;
inline constexpr const char* kErrorSource = "wordproc";

// The least a document read from a file may hold, in characters (its growth limit is ten
// times its package's unpacked size, at least this).
inline constexpr long kMinGrowthLimit = 64l << 20;

}  // namespace wordproc
