#pragma once

// The tag dictionary: every field tag of the tag-value messages, record files and binary
// logs, named once. A tag number is written here and nowhere else (scripts/check-tags).
//
// A value's width follows from the tag's range alone (tag_value.h): 1-10000 one byte,
// 10001-20000 two, 20001-30000 four, 30001-35000 eight, 35001-40000 four, 40001-45000
// eight (doubles), 45001-50000 sixteen, 50001-55000 eight (times and 64-bit values),
// 55001-65000 length-prefixed texts and bytes, 65001-65535 markers. The groups below
// follow those ranges, so a constant's group tells the width its putter and getter take.
//
// Names in the form FieldNNNNN are fields the server alone gives a meaning to: the
// program carries them unchanged. Where one message gives a tag a meaning of its own,
// a second name follows the first (written with the first name, never the number).

#include <cstdint>

namespace VRK::KORV::Tag {

// ---- message header
inline constexpr std::uint16_t HeaderMode = 1;        // mode: plain, compressed or ciphered
inline constexpr std::uint16_t HeaderLength = 10001;  // length of the body
inline constexpr std::uint16_t MessageCode = 10002;   // the message's code

// ---- 1-byte values (1-10000)
inline constexpr std::uint16_t Side = 101;                      // buy or sell
inline constexpr std::uint16_t OrderType = 102;                 // order type code
inline constexpr std::uint16_t Field104 = 104;                  // carried by orders and trades
inline constexpr std::uint16_t UserTypeByte = 106;              // user type (20169 overrides it)
inline constexpr std::uint16_t CancelState = 107;               // cancel state of an order
inline constexpr std::uint16_t OrderStatus = 108;               // order status code
inline constexpr std::uint16_t SubscribeKind = 110;             // exchange subscription: 1 tradable, 2 enabled
inline constexpr std::uint16_t PriceDecimals = 112;             // decimals of the contract's prices
inline constexpr std::uint16_t Field113 = 113;                  // carried
inline constexpr std::uint16_t OpenClose = 115;                 // open/close code
inline constexpr std::uint16_t VirtualKey = 121;                // a shortcut's key code
inline constexpr std::uint16_t LogTypedByte = 122;              // binary log: signed byte ('t')
inline constexpr std::uint16_t LogTypedUByte = 123;             // binary log: unsigned byte ('T')
inline constexpr std::uint16_t PluginShortcutKey = 126;         // plug-in menu entry: default shortcut's key
inline constexpr std::uint16_t DepthType = 127;                 // kind of a broadcast depth message
inline constexpr std::uint16_t SecondFactorKind = 128;          // second-factor kind of the log-in
inline constexpr std::uint16_t MonthlyExpiry = 129;             // non-zero: an expiry a monthly roll-over may take
inline constexpr std::uint16_t WeeklyExpiry = 130;              // non-zero: a weekly expiry
inline constexpr std::uint16_t Accepted = 5001;                 // the log-in or request succeeded
inline constexpr std::uint16_t Field5002 = 5002;                // carried (master, manual-trade store)
inline constexpr std::uint16_t Field5004 = 5004;                // read and not used
inline constexpr std::uint16_t Deleted = 5005;                  // the record is deleted or withdrawn
inline constexpr std::uint16_t Field5011 = 5011;                // carried by orders
inline constexpr std::uint16_t Field5012 = 5012;                // carried by orders and the master
inline constexpr std::uint16_t Field5016 = 5016;                // carried by surveillance records
inline constexpr std::uint16_t ForgotMode = 5019;               // forgotten-password mode requested
inline constexpr std::uint16_t Field5029 = 5029;                // manual-trade store flag
inline constexpr std::uint16_t ServerFlag = 5030;               // error report: server flag
inline constexpr std::uint16_t VirtualTradeFlag = 5041;         // a virtual trade is kept whatever its kind
inline constexpr std::uint16_t Field5044 = 5044;                // broadcast event flag
inline constexpr std::uint16_t Field5045 = 5045;                // carried by the server master
inline constexpr std::uint16_t Field5050 = 5050;                // carried by the master
inline constexpr std::uint16_t DownloadDone = 5055;             // a download is complete
inline constexpr std::uint16_t Field5059 = 5059;                // carried by the master
inline constexpr std::uint16_t PreferredFlag = 5060;            // query preference when UnderlyingName is empty
inline constexpr std::uint16_t PluginIgnore = 5063;             // plug-in inventory: updates ignored
inline constexpr std::uint16_t CtrlFlag = 5064;                 // shortcut modifier: Ctrl
inline constexpr std::uint16_t AltFlag = 5065;                  // shortcut modifier: Alt
inline constexpr std::uint16_t ShiftFlag = 5066;                // shortcut modifier: Shift
inline constexpr std::uint16_t PermissionTradable = 5067;       // exchange permission: tradable (first of 5067-5075)
inline constexpr std::uint16_t PermissionEnabled = 5068;        // exchange permission: enabled
inline constexpr std::uint16_t Field5069 = 5069;                // exchange permission byte
inline constexpr std::uint16_t Field5070 = 5070;                // exchange permission byte
inline constexpr std::uint16_t Field5071 = 5071;                // exchange permission byte
inline constexpr std::uint16_t Field5072 = 5072;                // exchange permission byte
inline constexpr std::uint16_t Field5073 = 5073;                // exchange permission byte
inline constexpr std::uint16_t Field5074 = 5074;                // exchange permission byte
inline constexpr std::uint16_t PermissionLast = 5075;           // last exchange permission byte
inline constexpr std::uint16_t OptionDividend = 5076;           // corporate action: the dividend applies to options
inline constexpr std::uint16_t ActionReverted = 5080;           // corporate action: the action is reverted
inline constexpr std::uint16_t TermsGroup = 5091;               // terms group of the log-in
inline constexpr std::uint16_t Field5098 = 5098;                // carried by the master
inline constexpr std::uint16_t UnderlyingPreferredFlag = 5108;  // query and group preference when UnderlyingName is set
inline constexpr std::uint16_t Field5114 = 5114;                // carried by orders

// ---- 2-byte values (10001-20000)
inline constexpr std::uint16_t RejectCode = 11111;      // reject, refusal or error code; 0 when none
inline constexpr std::uint16_t LogSourceKind = 11114;   // binary log: entry source and kind
inline constexpr std::uint16_t Field11115 = 11115;      // carried by orders
inline constexpr std::uint16_t LogTypedShort = 11118;   // binary log: 16-bit integer ('s')
inline constexpr std::uint16_t LogTypedUShort = 11119;  // binary log: unsigned 16-bit integer ('S')
inline constexpr std::uint16_t PluginRequestCode = 11120;  // plug-in download pair: request
inline constexpr std::uint16_t PluginResponseCode = 11121;  // plug-in download pair: response
inline constexpr std::uint16_t PluginCode = 11122;          // plug-in registration: a code

// ---- 4-byte values (20001-30000)
inline constexpr std::uint16_t RecordNumber = 20004;        // number of a record or entry
inline constexpr std::uint16_t ClientValue = 20005;         // app-wide value sent at log-in
inline constexpr std::uint16_t PluginIdentityTwo = 20006;   // plug-in identity: second number
inline constexpr std::uint16_t MasterRecordNumber = 20007;  // slot of a record in its record file
inline constexpr std::uint16_t KORVTradeID = 20008;         // the system's trade number
inline constexpr std::uint16_t KORVOrderID = 20009;         // the system's order number
inline constexpr std::uint16_t Field20010 = 20010;          // carried; sent in cancel requests
inline constexpr std::uint16_t OrderID = 20011;             // order key; the first order number at log-in
inline constexpr std::uint16_t OrderQuantity = 20012;       // order quantity
inline constexpr std::uint16_t PendingQuantity = 20013;     // quantity still pending
inline constexpr std::uint16_t TradedQuantity = 20014;      // quantity traded
inline constexpr std::uint16_t Field20015 = 20015;          // carried by orders
inline constexpr std::uint16_t Field20023 = 20023;          // carried by the server master
inline constexpr std::uint16_t ServerRecordNumber = 20027;  // number of a row in a server's table or report
inline constexpr std::uint16_t BuyQuantity = 20028;         // quantity bought
inline constexpr std::uint16_t SellQuantity = 20029;        // quantity sold
inline constexpr std::uint16_t NetQuantity = 20030;         // quantity bought less sold
inline constexpr std::uint16_t Volume = 20036;              // volume traded (watch); carried by orders and trades
inline constexpr std::uint16_t SurveillanceType = 20037;    // surveillance type; 12 in code 258: square up
inline constexpr std::uint16_t RefreshInterval = 20040;     // days to expiry: refresh interval in minutes
inline constexpr std::uint16_t InterestRate = 20048;        // interest rate in percent; 8 bytes in its record file
inline constexpr std::uint16_t Field20052 = 20052;          // carried; sent in cancel requests when not 0
inline constexpr std::uint16_t GatewayState = 20065;        // state of a gateway
inline constexpr std::uint16_t Field20066 = 20066;          // carried by orders
inline constexpr std::uint16_t PropertyValueType = 20067;   // access property value type: 0 int, 1 flag, ...
inline constexpr std::uint16_t Field20068 = 20068;          // carried by orders and trades
inline constexpr std::uint16_t PropertyID = 20069;          // access property id
inline constexpr std::uint16_t Field20081 = 20081;          // carried by orders and trades
inline constexpr std::uint16_t Field20082 = 20082;          // carried by orders and trades
inline constexpr std::uint16_t Sequence = 20083;            // server's sequence number of a record
inline constexpr std::uint16_t ProductType = 20084;         // product type (intraday, carry-forward ...)
inline constexpr std::uint16_t LastTradedQuantity = 20088;  // last traded quantity
inline constexpr std::uint16_t GroupKey = 20091;            // holiday group key; kind of a user-map change
inline constexpr std::uint16_t LogLine = 20096;             // binary log: source line
inline constexpr std::uint16_t MagicSign = 20098;           // [COMMON] "MagicSign" sent at log-in
inline constexpr std::uint16_t Feature = 20101;             // feature number
inline constexpr std::uint16_t QuestionNumber = 20102;      // number of a security question
inline constexpr std::uint16_t SelectedQuantity = 20104;    // quantity of a selected row (plug-in answers)
inline constexpr std::uint16_t DaysLimit = 20115;           // days to expiry: days before expiry the count applies
inline constexpr std::uint16_t LogTypedInt = 20122;         // binary log: 32-bit integer ('i')
inline constexpr std::uint16_t LogTypedUInt = 20123;        // binary log: unsigned 32-bit integer ('I')
inline constexpr std::uint16_t LastReportNumber = 20130;    // error reports: highest report number counted
inline constexpr std::uint16_t Field20124 = 20124;          // carried by the master
inline constexpr std::uint16_t PluginCommandId = 20127;     // plug-in menu entry: its command id
inline constexpr std::uint16_t PluginLoadValue = 20128;     // plug-in greeting: load value
inline constexpr std::uint16_t Field20135 = 20135;          // carried by the master
inline constexpr std::uint16_t ExpenseBuyKind = 20136;      // expense rule: kind of the buy value
inline constexpr std::uint16_t ExpenseSellKind = 20137;     // expense rule: kind of the sell value
inline constexpr std::uint16_t SettlementSecondRatio = 20076;  // corporate action: second ratio value, whole
inline constexpr std::uint16_t ActionFirstRatio = 20112;       // corporate action: shares given, old face value, old lot
inline constexpr std::uint16_t ActionSecondRatio = 20113;      // corporate action: shares held, new face value, new lot
inline constexpr std::uint16_t ActionOperator = 20140;         // corporate action: its operator (settlement result)
inline constexpr std::uint16_t Field20153 = 20153;          // bhav copy: a count
inline constexpr std::uint16_t OpenInterest = 20154;        // open interest
inline constexpr std::uint16_t Field20161 = 20161;          // bhav copy: a count
inline constexpr std::uint16_t UserType = 20169;            // user type
inline constexpr std::uint16_t Field20171 = 20171;          // carried by the master
inline constexpr std::uint16_t Field20173 = 20173;          // carried by the master
inline constexpr std::uint16_t ServerValue1 = 20174;        // server position: first server figure
inline constexpr std::uint16_t ServerValue2 = 20175;        // server position: second server figure
inline constexpr std::uint16_t ServerValue3 = 20176;        // server position: third server figure
inline constexpr std::uint16_t TradeState = 20179;          // a manual trade's state, set by a plug-in
inline constexpr std::uint16_t RuleValue = 20194;           // value of a user contract rule
inline constexpr std::uint16_t TradedMask = 20212;          // notification channels for "Traded"
inline constexpr std::uint16_t CancelledMask = 20213;       // notification channels for "Cancelled"
inline constexpr std::uint16_t RejectedMask = 20214;        // notification channels for "Rejected"
inline constexpr std::uint16_t CompletedMask = 20215;       // notification channels for "Completed"

// ---- 8-byte values (30001-35000)
inline constexpr std::uint16_t LogTypedInt64 = 30001;  // binary log: 64-bit integer ('l')
inline constexpr std::uint16_t ReplyCallback = 30002;  // a plug-in request's reply function address
inline constexpr std::uint16_t Field30003 = 30003;     // carried by the master (8 bytes as they are)
inline constexpr std::uint16_t PluginChangeCallback = 30031;  // plug-in pane: change callback's handle

// ---- 4-byte values (35001-40000)
inline constexpr std::uint16_t Float = 35001;  // a 32-bit float

// ---- doubles (40001-45000)
inline constexpr std::uint16_t TickSize = 40001;            // price step
inline constexpr std::uint16_t Price = 40002;               // order or trade price
inline constexpr std::uint16_t TriggerPrice = 40003;        // trigger price of a stop order
inline constexpr std::uint16_t StrikePrice = 40004;         // strike price; a price of a query or rule
inline constexpr std::uint16_t UpperBand = 40005;           // upper price band
inline constexpr std::uint16_t LowerBand = 40006;           // lower price band
inline constexpr std::uint16_t Field40007 = 40007;          // carried by the master
inline constexpr std::uint16_t Multiplier = 40008;          // contract multiplier (lot size)
inline constexpr std::uint16_t BuyAmount = 40011;           // amount bought; best buy price in a watch
inline constexpr std::uint16_t SellAmount = 40012;          // amount sold; best sell price in a watch
inline constexpr std::uint16_t BuyAverage = 40013;          // average buy price
inline constexpr std::uint16_t SellAverage = 40014;         // average sell price
inline constexpr std::uint16_t NetAmount = 40015;           // net amount
inline constexpr std::uint16_t NetAverage = 40016;          // net average price
inline constexpr std::uint16_t LastTradedPrice = 40018;     // last traded price
inline constexpr std::uint16_t TradedValue = 40023;         // value traded
inline constexpr std::uint16_t QtyMultiplier = 40031;       // quantity step
inline constexpr std::uint16_t Field40034 = 40034;          // carried by the master
inline constexpr std::uint16_t ClosePrice = 40036;          // closing price (the previous close in the master)
inline constexpr std::uint16_t OpenPrice = 40037;           // opening price
inline constexpr std::uint16_t HighPrice = 40038;           // high price
inline constexpr std::uint16_t LowPrice = 40039;            // low price
inline constexpr std::uint16_t Field40049 = 40049;          // carried by orders and trades
inline constexpr std::uint16_t UseBalance = 40069;          // use-balance amount
inline constexpr std::uint16_t Field40073 = 40073;          // carried by the master and the bhav copy
inline constexpr std::uint16_t Field40074 = 40074;          // carried by the master and the bhav copy
inline constexpr std::uint16_t Field40105 = 40105;          // carried by the master
inline constexpr std::uint16_t LogTypedDouble = 40106;      // binary log: double ('D', 'd')
inline constexpr std::uint16_t TerValue1 = 40109;           // first value of a TER message
inline constexpr std::uint16_t TerValue2 = 40110;           // second value of a TER message
inline constexpr std::uint16_t Field40111 = 40111;          // carried by the master
inline constexpr std::uint16_t PrevOpenInterest = 40112;    // previous open interest
inline constexpr std::uint16_t AverageTradedPrice = 40114;  // average traded price
inline constexpr std::uint16_t Field40118 = 40118;          // a closing rate of the bhav copy; carried by the master
inline constexpr std::uint16_t Field40124 = 40124;          // bhav copy value
inline constexpr std::uint16_t Field40125 = 40125;          // a closing rate of the bhav copy
inline constexpr std::uint16_t Field40126 = 40126;          // bhav copy value
inline constexpr std::uint16_t Field40127 = 40127;          // bhav copy value
inline constexpr std::uint16_t Field40128 = 40128;          // bhav copy value
inline constexpr std::uint16_t Field40129 = 40129;          // bhav copy value
inline constexpr std::uint16_t Field40130 = 40130;          // bhav copy value
inline constexpr std::uint16_t Field40141 = 40141;          // carried by orders (8 bytes as they are)
inline constexpr std::uint16_t Field40155 = 40155;          // carried by trades
inline constexpr std::uint16_t Field40210 = 40210;          // carried by trades
inline constexpr std::uint16_t FirstRatioValue = 40028;     // corporate action: first ratio value as typed
inline constexpr std::uint16_t SecondRatioValue = 40053;    // corporate action: second ratio value as typed
inline constexpr std::uint16_t RightsClosePrice = 40213;    // rights issue: market close price
inline constexpr std::uint16_t RightsIssuePrice = 40214;    // rights issue: issue price
inline constexpr std::uint16_t RightsEntitlement = 40215;   // rights issue: new shares offered
inline constexpr std::uint16_t RightsExistingShares = 40216;  // rights issue: for this many held

// ---- 8-byte values: times and 64-bit numbers (50001-55000)
inline constexpr std::uint16_t ServerStart = 50001;        // the server's start stamp
inline constexpr std::uint16_t LastTradeTime = 50002;      // time of the last trade
inline constexpr std::uint16_t ExchangeTime = 50003;       // exchange time; carried by orders
inline constexpr std::uint16_t ExpiryTime = 50004;         // expiry of a contract; a file's date stamp
inline constexpr std::uint16_t Field50005 = 50005;         // carried by the server master
inline constexpr std::uint16_t DateTime = 50006;           // time or day of a record, request or file stamp
inline constexpr std::uint16_t FileStamp = 50009;          // the newest record a store holds
inline constexpr std::uint16_t TradeHistoryTo = 50010;     // the last day a trade-history request asks for
inline constexpr std::uint16_t UpdateTime = 50011;         // time of a watch update
inline constexpr std::uint16_t Field50012 = 50012;         // carried by the master
inline constexpr std::uint16_t Field50017 = 50017;         // kept from the log-in reply
inline constexpr std::uint16_t Field50018 = 50018;         // bhav copy: the server's stamp in the header
inline constexpr std::uint16_t Field50019 = 50019;         // bhav copy value
inline constexpr std::uint16_t OrderTime = 50020;          // time of an order
inline constexpr std::uint16_t ExchangeOrderTime = 50021;  // the exchange's order time
inline constexpr std::uint16_t ExchangeTradeTime = 50022;  // the exchange's trade time
inline constexpr std::uint16_t RequestTime = 50023;        // time check: when the request left
inline constexpr std::uint16_t ReceiveTime = 50024;        // time check: when the server received it
inline constexpr std::uint16_t TransmitTime = 50025;       // time check: when the server answered
inline constexpr std::uint16_t UpdateStamp = 50027;        // time of a record's version

// ---- texts and bytes, length-prefixed (55001-65000)
inline constexpr std::uint16_t UserID = 55001;                 // user, owner or terminal id
inline constexpr std::uint16_t Password = 55002;               // password
inline constexpr std::uint16_t NewPassword = 55003;            // new password
inline constexpr std::uint16_t LocalAddress = 55004;           // local address of the connection
inline constexpr std::uint16_t DataServerHost = 55009;         // data server host
inline constexpr std::uint16_t Exchange = 55010;               // exchange segment
inline constexpr std::uint16_t CTCLID = 55012;                 // CTCL id
inline constexpr std::uint16_t PluginCopyright = 55017;        // plug-in identity: copyright text
inline constexpr std::uint16_t ManagerID = 55018;              // manager id
inline constexpr std::uint16_t DllName = 55020;                // error report: DLL path or name
inline constexpr std::uint16_t Field55023 = 55023;             // kept from the log-in reply
inline constexpr std::uint16_t OneTimeCode = 55024;            // one-time (second-factor) code
inline constexpr std::uint16_t Field55099 = 55099;             // carried by orders
inline constexpr std::uint16_t ExchangeOrderID = 55100;        // the exchange's order id
inline constexpr std::uint16_t ExchangeTradeID = 55101;        // the exchange's trade id
inline constexpr std::uint16_t ClientID = 55102;               // client account; user or group of a map
inline constexpr std::uint16_t Symbol = 55103;                 // symbol
inline constexpr std::uint16_t SecurityID = 55104;             // security identifier
inline constexpr std::uint16_t SecurityType = 55105;           // instrument type name
inline constexpr std::uint16_t OptionType = 55106;             // option type name
inline constexpr std::uint16_t ScriptName = 55107;             // script name of a contract
inline constexpr std::uint16_t ReferenceText = 55109;          // reference text of an order
inline constexpr std::uint16_t MessageText = 55110;            // a message's text
inline constexpr std::uint16_t RejectText = 55111;             // reject or error text
inline constexpr std::uint16_t PluginDescription = 55112;      // plug-in identity: description
inline constexpr std::uint16_t ServerName = 55113;             // server name
inline constexpr std::uint16_t FileVersion = 55114;            // a file's product version text
inline constexpr std::uint16_t OrderTimeText = 55116;          // order time as text
inline constexpr std::uint16_t ExchangeOrderTimeText = 55117;  // exchange order time as text
inline constexpr std::uint16_t ExchangeTradeTimeText = 55118;  // exchange trade time as text
inline constexpr std::uint16_t DisplayText = 55119;            // the account's display text
inline constexpr std::uint16_t AddressLine1 = 55120;           // first address line
inline constexpr std::uint16_t Field55121 = 55121;             // carried by the server master
inline constexpr std::uint16_t Status = 55122;                 // status text
inline constexpr std::uint16_t Pancard = 55123;                // PAN
inline constexpr std::uint16_t TerminalInfo = 55124;           // terminal information
inline constexpr std::uint16_t ExchangeList = 55125;           // a list of exchanges
inline constexpr std::uint16_t ExchangeNameList = 55126;       // a list of exchange names
inline constexpr std::uint16_t Field55128 = 55128;             // carried by the master
inline constexpr std::uint16_t MemberID = 55131;               // member id
inline constexpr std::uint16_t Field55133 = 55133;             // carried by the master and the bhav copy
inline constexpr std::uint16_t Field55134 = 55134;             // carried by orders
inline constexpr std::uint16_t Field55135 = 55135;             // carried by the server master
inline constexpr std::uint16_t PreLoginText = 55136;           // pre-login text; the broker's e-mail
inline constexpr std::uint16_t Telephone = 55137;              // telephone
inline constexpr std::uint16_t LogComponent = 55138;           // binary log: component name
inline constexpr std::uint16_t MulticastGroup = 55139;         // multicast group: address ':' port
inline constexpr std::uint16_t Field55141 = 55141;             // carried by the server master
inline constexpr std::uint16_t Field55142 = 55142;             // carried by properties and surveillance
inline constexpr std::uint16_t ExpiryDate = 55143;             // expiry as text; series of a cash contract
inline constexpr std::uint16_t LoginSettings = 55145;          // log-in settings text
inline constexpr std::uint16_t Field55146 = 55146;             // carried by the master
inline constexpr std::uint16_t Field55147 = 55147;             // carried by the master
inline constexpr std::uint16_t AddressLine2 = 55148;           // second address line
inline constexpr std::uint16_t Text55149 = 55149;              // carried by shortcuts
inline constexpr std::uint16_t ReportServerName = 55150;       // error report: server name
inline constexpr std::uint16_t SpinName = 55151;               // spin error: name
inline constexpr std::uint16_t ManualTradePluginID = SpinName;  // a manual-trade slot: the plug-in id
inline constexpr std::uint16_t ValueText = 55152;              // a value as text
inline constexpr std::uint16_t ExpiryKey = 55154;              // stands for the expiry in index keys
inline constexpr std::uint16_t StrikePattern = 55169;          // strike display pattern
inline constexpr std::uint16_t Text55177 = 55177;              // carried by shortcuts
inline constexpr std::uint16_t Field55178 = 55178;             // carried by orders
inline constexpr std::uint16_t Field55179 = 55179;             // carried by orders
inline constexpr std::uint16_t OrderTypes = 55188;             // an exchange's order types
inline constexpr std::uint16_t Field55190 = 55190;             // carried by the master
inline constexpr std::uint16_t Field55191 = 55191;             // carried by orders
inline constexpr std::uint16_t ShortcutName = 55192;           // name of a shortcut or link
inline constexpr std::uint16_t StrategyName = 55193;           // strategy name
inline constexpr std::uint16_t Field55195 = 55195;             // carried by surveillance records
inline constexpr std::uint16_t StrikeText = 55196;             // strike as text
inline constexpr std::uint16_t CancelUserID = 55200;           // user who cancels; spin error id
inline constexpr std::uint16_t Field55202 = 55202;             // carried by access properties
inline constexpr std::uint16_t Field55204 = 55204;             // carried by access properties
inline constexpr std::uint16_t Field55206 = 55206;             // carried by access properties
inline constexpr std::uint16_t SecondSymbol = 55307;           // second symbol
inline constexpr std::uint16_t SecurityAnswer = 55314;         // answer to a security question
inline constexpr std::uint16_t DllList = 55318;                // plug-in update list; a plug-in file's name
inline constexpr std::uint16_t UnderlyingName = 55320;         // underlying name, the group index's key
inline constexpr std::uint16_t Field55323 = 55323;             // carried by the master
inline constexpr std::uint16_t Field55324 = 55324;             // carried by the master
inline constexpr std::uint16_t QuoteExchange = 55326;          // exchange name the quotes are asked under
inline constexpr std::uint16_t QuoteSecurityID = 55327;        // security id the quotes are asked under
inline constexpr std::uint16_t Field55328 = 55328;             // carried by orders
inline constexpr std::uint16_t Field55329 = 55329;             // carried by orders
inline constexpr std::uint16_t LogVersion = 55332;             // binary log: version text
inline constexpr std::uint16_t LogProduct = 55333;             // binary log: product text
inline constexpr std::uint16_t LogText = 55338;                // binary log: entry text
inline constexpr std::uint16_t LogFunction = 55340;            // binary log: function name
inline constexpr std::uint16_t Template = 55344;               // template name
inline constexpr std::uint16_t LinkedUser = 55345;             // id of another user of the store
inline constexpr std::uint16_t Field55346 = 55346;             // carried by the server master
inline constexpr std::uint16_t ImportPath = 55350;             // error report: path
inline constexpr std::uint16_t Field55351 = 55351;             // a broker link's second text
inline constexpr std::uint16_t Field55352 = 55352;             // holiday text; error report time
inline constexpr std::uint16_t MenuCaption = 55353;            // plug-in menu entry: caption
inline constexpr std::uint16_t ShortcutProfile = 55354;        // profile a shortcut belongs to
inline constexpr std::uint16_t ExpenseRowKind = 55357;         // expense rule: the byte that rides with a row
inline constexpr std::uint16_t ExpenseRuleSet = 55358;         // expense tables: name of the rule set
inline constexpr std::uint16_t ExpenseRuleName = 55359;        // expense rule: name
inline constexpr std::uint16_t StopTimeText = 55360;           // days to expiry: stop of the trading hours
inline constexpr std::uint16_t Field55361 = 55361;             // carried by symbol information
inline constexpr std::uint16_t IndexName = 55362;              // symbol information: index name
inline constexpr std::uint16_t Field55363 = 55363;             // carried by symbol information
inline constexpr std::uint16_t Field55364 = 55364;             // carried by symbol information
inline constexpr std::uint16_t Field55365 = 55365;             // bhav copy text
inline constexpr std::uint16_t ImportType = 55366;             // error report: import type; carried by the master
inline constexpr std::uint16_t PluginID = 55367;               // plug-in that placed the order
inline constexpr std::uint16_t DayStatus = 55370;              // holiday day status ("Open" ...)
inline constexpr std::uint16_t Field55371 = 55371;             // holiday text
inline constexpr std::uint16_t BrokerName = 55375;             // broker display name
inline constexpr std::uint16_t FirmName = 55376;               // broker firm name
inline constexpr std::uint16_t CdslDpID = 55377;               // CDSL DPID
inline constexpr std::uint16_t NsdlDpID = 55378;               // NSDL DPID
inline constexpr std::uint16_t Field55379 = 55379;             // a broker segment's second text
inline constexpr std::uint16_t HostMenuName = 55380;           // plug-in host-menu item: menu
inline constexpr std::uint16_t HostMenuCaption = 55381;        // plug-in host-menu item: caption
inline constexpr std::uint16_t WebsiteLink = 55386;            // website link
inline constexpr std::uint16_t BankDetailsLink = 55387;        // bank-details link
inline constexpr std::uint16_t ScriptID = 55392;               // name of the contract, the name index's key
inline constexpr std::uint16_t LegExchange = 55400;            // underlying leg 0: exchange (leg n: + 4n)
inline constexpr std::uint16_t LegInstrumentType = 55401;      // underlying leg 0: instrument type
inline constexpr std::uint16_t LegSymbol = 55402;              // underlying leg 0: symbol
inline constexpr std::uint16_t LegSeries = 55403;              // underlying leg 0: series
inline constexpr std::uint16_t MacAddress = 55441;             // MAC address
inline constexpr std::uint16_t Field55443 = 55443;             // carried by the master and orders
inline constexpr std::uint16_t CaText = 55444;   // corporate-action text; the event list reports its record
inline constexpr std::uint16_t Data = 60001;     // bytes carried whole: a record, a file, log data
inline constexpr std::uint16_t LogTime = 60003;  // binary log: entry time
inline constexpr std::uint16_t FileChecksum = 60004;  // a file's MD5 digest, 16 bytes

// ---- markers (65001-65535)
inline constexpr std::uint16_t GroupEnd = 65535;  // closes one element of a repeated group

// ---- second names: the meaning one message gives a tag named above
inline constexpr std::uint16_t LogTypedChar = VirtualKey;       // binary log: character ('c')
inline constexpr std::uint16_t LogFormatNumber = ClientValue;   // binary log: header format number
inline constexpr std::uint16_t RmsAction = SurveillanceType;    // code 258: 12 squares up
inline constexpr std::uint16_t MapKind = GroupKey;              // kind of a user-map change
inline constexpr std::uint16_t LogTypedUInt64 = ReplyCallback;  // binary log: 64-bit value ('L', 'Z')
inline constexpr std::uint16_t LogTypedFloat = Float;           // binary log: float ('F', 'f')
inline constexpr std::uint16_t BuyPrice = BuyAmount;            // watch: best buy price
inline constexpr std::uint16_t SellPrice = SellAmount;          // watch: best sell price
inline constexpr std::uint16_t GroupName = ClientID;            // surveillance: group name
inline constexpr std::uint16_t Email = PreLoginText;            // broker information: e-mail
inline constexpr std::uint16_t ActionDateText = OrderTimeText;       // corporate action: its date as text
inline constexpr std::uint16_t ActionNewSymbol = MessageText;        // corporate-action store: the new symbol
inline constexpr std::uint16_t SettlementNewSymbol = FileVersion;    // corporate-action settlement: the new symbol
inline constexpr std::uint16_t SettlementDividend = LogTypedDouble;  // corporate-action settlement: the dividend
inline constexpr std::uint16_t SettlementFirstRatio = LogTypedInt;   // corporate-action settlement: first ratio, whole
inline constexpr std::uint16_t SettlementSpareText = Field55352;     // corporate-action settlement: always empty
inline constexpr std::uint16_t ActionOperatorCode = OrderID;         // corporate-action store: the operator
inline constexpr std::uint16_t LogTypedText = ValueText;        // binary log: text ('C', 'W')
inline constexpr std::uint16_t SpinID = CancelUserID;           // spin error: id
inline constexpr std::uint16_t FileName = DllList;              // a plug-in file's name
inline constexpr std::uint16_t LogData = Data;                  // binary log: entry data
inline constexpr std::uint16_t ClientStatus = Field5002;        // client status (code 129)
inline constexpr std::uint16_t ResetAccepted = Field5004;       // password reset reply: accepted
inline constexpr std::uint16_t RequestFlag = Deleted;           // a request's flag byte (broadcast, contract rules)
inline constexpr std::uint16_t BaseCurrency = Field55128;      // currency profile: base currency
inline constexpr std::uint16_t SettleCurrency = Field55133;    // currency profile: settlement currency
inline constexpr std::uint16_t CurrencyAmount = NetAmount;     // currency profile: amount
inline constexpr std::uint16_t ReportHidden = ServerFlag;      // error-report slot: the report is hidden
inline constexpr std::uint16_t StartTimeText = Field55352;     // days to expiry: start of the trading hours
inline constexpr std::uint16_t PositionNoticeMark = LogTypedInt;  // notice 32076: always 1
inline constexpr std::uint16_t PluginIdentityOne = ClientValue;  // plug-in identity: first number
inline constexpr std::uint16_t PluginName = DllName;            // plug-in identity: name
inline constexpr std::uint16_t PluginCallback = LogTypedInt64;  // plug-in registration: a callback's handle
inline constexpr std::uint16_t PluginLogHandle = ReplyCallback;  // plug-in greeting: the binary log's handle
inline constexpr std::uint16_t PluginMenuName = ShortcutName;   // plug-in menu entry: its top-level menu
inline constexpr std::uint16_t PluginMenuHidden = Field5029;    // plug-in menu entry: in no menu
inline constexpr std::uint16_t LoginUserName = ServerName;      // plug-in reply: user id typed at log-in
inline constexpr std::uint16_t PluginWindow = LogTypedInt64;    // plug-in message: a window's or context's handle
inline constexpr std::uint16_t PluginTimerPeriod = LogTime;     // plug-in timer: period in milliseconds
inline constexpr std::uint16_t ReleaseType = DepthType;         // plug-in release: subscription type
inline constexpr std::uint16_t ChatBadgeCount = Field20081;     // plug-in chat badge: count
inline constexpr std::uint16_t ExpenseTable = ServerRecordNumber;  // expense tables: table (group) number
inline constexpr std::uint16_t ExpenseRow = RecordNumber;       // expense rule: row number
inline constexpr std::uint16_t ExpenseCommitFlag = ServerFlag;  // expense commit: keep the staged tables
inline constexpr std::uint16_t BonusSplitFlag = DownloadDone;   // corporate action: use the date
inline constexpr std::uint16_t BonusSplitDate = FileStamp;      // corporate action: the date
inline constexpr std::uint16_t PropertyCaption = ShortcutName;  // property notice: caption; pane: source title
inline constexpr std::uint16_t PropertyFlag = Field5004;        // property notice: a flag's value
inline constexpr std::uint16_t PropertyInt = LogTypedInt;       // property notice: a number's value
inline constexpr std::uint16_t PropertyDouble = LogTypedDouble;  // property notice: a rate's value
inline constexpr std::uint16_t PropertyFont = Data;             // property notice: the grid font
inline constexpr std::uint16_t PropertyColour = ReplyCallback;  // property notice: a colour (low four bytes)
inline constexpr std::uint16_t PluginWindowCallback = ReplyCallback;  // plug-in window messages: the callback's handle id

}  // namespace VRK::KORV::Tag

namespace VRK {
// Every subsystem reads the dictionary as Tag::Name.
namespace Tag = KORV::Tag;
}  // namespace VRK
