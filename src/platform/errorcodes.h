// The program's error numbers, one definition each, as the message tables
// list them (positive).  Routines return 0 or a number negated (-ecBadId);
// the exception tree carries the negated number too.  The texts live with
// the fax components' message tables; PortErrorText and FaxDocErrorText give
// the texts of their own layer's codes to the headless tools.
#pragma once

namespace qv {

constexpr int ecOK = 0;

// System input/output errors.
constexpr int ecFileNotFound = 2;          // "File not found"
constexpr int ecOutOfMemory = 8;           // "Insufficient memory"
constexpr int ecReadPastEOF = 100;         // "Attempt to read beyond end of file"
constexpr int ecDeviceWrite = 160;         // "Device write error"
constexpr int ecDeviceRead = 161;          // "Device read error"

// Arguments and general failures.
constexpr int ecBadArgument = 1002;        // "Bad argument passed to function"
constexpr int ecGotQuitMsg = 1003;         // "Got quit message"

// Serial port: opening.
constexpr int ecBadId = 2001;              // no such port
constexpr int ecBaudRate = 2002;           // unsupported baud rate
constexpr int ecByteSize = 2003;           // invalid data bits
constexpr int ecHardware = 2005;           // port in use by another program
constexpr int ecCommNotOpen = 2007;        // port not open (and AutoOpen off)
constexpr int ecAlreadyOpen = 2008;        // port already open in this program
constexpr int ecNoPortSelected = 2011;     // ComNumber 0 and no port chosen
constexpr int ecNotOpenedByTapi = 2012;

// Serial port: device layer, blocks and triggers.
constexpr int ecNullApi = 3001;            // no device layer for DeviceLayer
constexpr int ecPutBlockFail = 3004;       // incomplete write
constexpr int ecGetBlockFail = 3005;       // fewer bytes than asked for
constexpr int ecOutputBufferTooSmall = 3006;
constexpr int ecBufferIsEmpty = 3007;
constexpr int ecBaseAddressNotSet = 3010;  // RS485 mode the device cannot do
constexpr int ecNoMoreTriggers = 5001;     // "No more trigger slots"
constexpr int ecTriggerTooLong = 5002;
constexpr int ecBadTriggerHandle = 5003;

// Fax sessions.
constexpr int ecFaxCancel = 6005;          // "Cancel requested"
constexpr int ecFaxTimeout = 6006;         // "Fatal time out"
constexpr int ecFaxNoFile = 6010;          // "No filename specified in protocol receive"
constexpr int ecFaxRejected = 6011;        // "File was rejected"

// Fax documents.
constexpr int ecNotAPFFile = 8001;         // "File is not an APF file"
constexpr int ecUnsupportedGraphics = 8002;  // "Unsupported graphics file format"
constexpr int ecConvertAbort = 8003;       // "User aborted fax conversion"
constexpr int ecCreateBitmap = 8005;       // "CreateBitmapIndirect API failure"
// Documents drawn by a renderer (PDF, PostScript).
constexpr int ecDocumentDamaged = 8010;    // "Document is damaged or cannot be read"
constexpr int ecDocumentEncrypted = 8011;  // "Document is protected by a password"
constexpr int ecDocumentNoPages = 8012;    // "Document has no pages"
constexpr int ecNoDocumentRenderer = 8013;  // "No renderer for this kind of document"
constexpr int ecNoImageLoaded = 8050;      // "No image loaded into viewer"
constexpr int ecNoImageBlockMarked = 8051;  // "No block of image marked"
constexpr int ecFontFileNotFound = 8052;   // "QVFAX.FNT not found, or resource bad"
constexpr int ecBmpTooTall = 8054;         // "BMP size exceeds Windows' maxheight of 32767"
constexpr int ecEnhFontTooBig = 8055;      // "Font selected for enhanced text converter too large"

// Fax calls.
constexpr int ecFaxBadMachine = 8060;      // "Fax incompatible with remote fax"
constexpr int ecFaxBadModemResult = 8061;  // "Bad response from modem"
constexpr int ecFaxTrainError = 8062;      // "Modems failed to train"
constexpr int ecFaxInitError = 8063;       // "Error while initializing modem"
constexpr int ecFaxBusy = 8064;            // "Called fax number was busy"
constexpr int ecFaxVoiceCall = 8065;       // "Called fax number answered with voice"
constexpr int ecFaxDataCall = 8066;        // "Incoming data call"
constexpr int ecFaxNoDialTone = 8067;      // "No dial tone"
constexpr int ecFaxNoCarrier = 8068;       // "Failed to connect to remote fax"
constexpr int ecFaxSessionError = 8069;    // "Fax failed in mid-session"
constexpr int ecFaxPageError = 8070;       // "Fax failed at page end"
constexpr int ecFaxNoAnswer = 8074;        // "Remote fax did not answer"

}  // namespace qv
