// Shared vocabulary of the fax session engine: fax classes, log codes,
// progress codes, error codes, the messages the engine sends to its
// component, and the send and receive states with their printed names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errorcodes.h"

namespace qv {

enum TFaxClass : uint8_t { fcUnknown = 0, fcDetect = 1, fcClass1 = 2, fcClass2 = 3, fcClass2_0 = 4 };

// What a component's fax log receives at the start and end of each fax.
enum TFaxLogCode : uint8_t {
  lfaxNone = 0,
  lfaxTransmitStart = 1,
  lfaxTransmitOk = 2,
  lfaxTransmitFail = 3,
  lfaxReceiveStart = 4,
  lfaxReceiveOk = 5,
  lfaxReceiveSkip = 6,
  lfaxReceiveFail = 7,
};

// Progress codes (FaxProgress).
constexpr int fpInitModem = 1;
constexpr int fpDialing = 2;
constexpr int fpBusyWait = 3;
constexpr int fpSendPage = 4;
constexpr int fpSendPageStatus = 5;
constexpr int fpPageError = 6;
constexpr int fpPageOK = 7;
constexpr int fpConnecting = 8;
constexpr int fpWaiting = 20;
constexpr int fpNoConnect = 21;
constexpr int fpAnswer = 22;
constexpr int fpIncoming = 23;
constexpr int fpGetPage = 24;
constexpr int fpGetPageResult = 25;
constexpr int fpCheckMorePages = 26;
constexpr int fpGetHangup = 27;
constexpr int fpGotHangup = 28;
constexpr int fpSessionParams = 40;
constexpr int fpGotRemoteID = 41;
constexpr int fpCancel = 42;
constexpr int fpFinished = 43;

// Error numbers (platform/errorcodes.h); routines and FaxError carry them negated.

// Messages from the engine to its component (parameter in brackets).
constexpr uint16_t kFaxMsgCancel = 0x7EA0;  // component -> engine
constexpr uint16_t kFaxMsgNext = 0x7EA1;    // reply 1 when a job was filled in
constexpr uint16_t kFaxMsgStatus = 0x7EA2;  // [1 first, 2 last]
constexpr uint16_t kFaxMsgLog = 0x7EA3;     // [log code]
constexpr uint16_t kFaxMsgName = 0x7EA4;    // name written into the session
constexpr uint16_t kFaxMsgAccept = 0x7EA5;  // reply 1 accept, 0 refuse
constexpr uint16_t kFaxMsgError = 0x7EA6;   // [negative error code]
constexpr uint16_t kFaxMsgFinish = 0x7EA7;  // [last error code]

// Session option flags.
constexpr uint32_t foAbortNoConnect = 1;
constexpr uint32_t foExitOnError = 2;
constexpr uint32_t foSoftwareFlow = 8;

enum TSendState : uint8_t {
  tfNone, tfGetEntry, tfInit, tf1Init1, tf2Init1, tf2Init1A, tf2Init1B, tf2Init2, tf2Init3,
  tfDial, tfRetryWait, tf1Connect, tf1SendTSI, tf1TSIRespns, tf1DCSRspns, tf1TrainStrt,
  tf1TrainFnsh, tf1WaitCFR, tf1WaitPgCn, tf2Connect, tf2GetParams, tfWaitXon, tfWaitFrHead,
  tfSndPgeHdr, tfOpenCover, tfSendCover, tfPrepPage, tfSendPage, tfDrainPage, tf1PageEnd,
  tf1PrepEOP, tf1SendEOP, tf1WaitMPS, tf1WaitEOP, tf1WaitMCF, tf1SendDCN, tf1Hangup,
  tf1WaitHngp, tf2SendEOP, tf2WaitFPTS, tf2WaitFET, tf2WaitPgOK, tf2SndNwPrm, tf2NextPage,
  tf20ChckPg, tfClose, tfCompleteOK, tfAbort, tfDone,
  // Class 1 error correction: frames of a partial page at the page rate,
  // the command after them (PPS, CTC, RR), its sending, the response.
  tf1EcmData, tf1EcmCmd, tf1EcmCmdSent, tf1EcmResp,
};
constexpr int kSendStateCount = tf1EcmResp + 1;

enum TReceiveState : uint8_t {
  rfNone, rfInit, rf1Init1, rf2Init1, rf2Init1A, rf2Init1B, rf2Init2, rf2Init3, rfWaiting,
  rfAnswer, rf1SendCSI, rf1SendDIS, rf1CollFrms, rf1CollRtry1, rf1CollRtry2, rf1StrtTrn,
  rf1CollTrn, rf1Timeout, rf1Retrain, rf1FinTrn, rf1SendCFR, rf1WtPgCnnct, rf2ValCnnct,
  rf2GtSndID, rf2GtCnnct, rfStartPage, rfGtPgDta, rf1FinPage, rf1WaitEOP, rf1WritePage,
  rf1SendMCF, rf1WaitDCN, rf1WtHngp, rf2GtPgRslt, rf2GetFHNG, rfComplete, rfAbort, rfDone,
  // Class 1 error correction: frames at the page rate, the sender's
  // command after them (PPS, CTC, EOR, RR), the response to it.
  rf1EcmData, rf1EcmPost, rf1EcmResp,
};
constexpr int kReceiveStateCount = rf1EcmResp + 1;

// The names the port's event log prints ("" outside the range).
const char* SendStateName(int state);
const char* ReceiveStateName(int state);
// Log subtypes of the engine: 30 + send state, 79 + receive state; the
// send states after tfDone follow the receive states.
constexpr uint8_t kSendLogBase = 30;
constexpr uint8_t kReceiveLogBase = 79;
constexpr uint8_t kSendLogBase2 = kReceiveLogBase + kReceiveStateCount;
constexpr uint8_t SendLogSubtype(int state) {
  return uint8_t(state <= tfDone ? kSendLogBase + state : kSendLogBase2 + (state - tfDone - 1));
}
constexpr uint8_t ReceiveLogSubtype(int state) { return uint8_t(kReceiveLogBase + state); }
// The name of an engine log subtype, for the port's log dump.
std::string FaxLogSubtypeName(uint8_t subtype);

}  // namespace qv
