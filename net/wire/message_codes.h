#pragma once
// Message codes (tag 10002) of the access-server protocol that the session code names.
// Request/response pairs carry the names of their pair in the message catalogue, which
// checks at build time that each pair here is one of its rows.

#include <cstdint>

#include "net/transport/frame_codes.h"

namespace VRK::Net {

// ---- Connection (the heart-beat and the batch envelope: net/transport/frame_codes.h) --
inline constexpr MessageCode MSG_CONNECT_STATUS = 10;  // the server's hello: starts the download

// ---- Download sequence pairs (request, response) ---------------------------------
inline constexpr MessageCode MSG_PRE_LOGIN_REQUEST = 143;
inline constexpr MessageCode MSG_PRE_LOGIN_RESPONSE = 144;
inline constexpr MessageCode MSG_DOWNLOAD_COMPLETE_REQUEST = 200;
inline constexpr MessageCode MSG_SECURITY_QUEANS_REQUEST = 202;
inline constexpr MessageCode MSG_SECURITY_QUEANS_RESPONSE = 203;
inline constexpr MessageCode MSG_LOGIN_2FA_REQUEST = 205;
inline constexpr MessageCode MSG_LOGIN_2FA_RESPONSE = 206;
inline constexpr MessageCode MSG_LOGIN_REQUEST = 210;
inline constexpr MessageCode MSG_LOGIN_RESPONSE = 211;
inline constexpr MessageCode MSG_EXCHANGE_CLIENT_PERMISSION_REQUEST = 276;
inline constexpr MessageCode MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE = 277;
inline constexpr MessageCode MSG_SURVEILLANCE_WATCH_REQUEST = 137;
inline constexpr MessageCode MSG_USER_MASTER_REQUEST = 114;
inline constexpr MessageCode MSG_SYMBOL_INFO_MASTER_REQUEST = 372;
inline constexpr MessageCode MSG_SYMBOL_INFO_MASTER_RESPONSE = 374;  // also the download step
inline constexpr MessageCode MSG_SYSTEM_TIME_REQUEST = 375;
inline constexpr MessageCode MSG_SYSTEM_TIME_RESPONSE = 376;
inline constexpr MessageCode MSG_ACCESS_PROPERTY_REQUEST = 389;
inline constexpr MessageCode MSG_ACCESS_PROPERTY_RESPONSE = 391;
inline constexpr MessageCode MSG_OTP_NEW_PASSWORD_REQUEST = 395;
inline constexpr MessageCode MSG_OTP_NEW_PASSWORD_RESPONSE = 397;
inline constexpr MessageCode MSG_BROKER_INFO_REQUEST = 398;
inline constexpr MessageCode MSG_BROKER_INFO_RESPONSE = 400;  // ends the broker information
inline constexpr MessageCode MSG_SLICING_REQUEST = 446;
inline constexpr MessageCode MSG_SLICING_RESPONSE = 448;
inline constexpr MessageCode MSG_ERROR_REPORT_REQUEST = 505;
inline constexpr MessageCode MSG_ERROR_REPORT_RESPONSE = 507;
inline constexpr MessageCode MSG_MASTER_REQUEST = 7000;
inline constexpr MessageCode MSG_MASTER_RESPONSE = 7002;  // also a master download step
inline constexpr MessageCode MSG_ORDER_DOWNLOAD_REQUEST = 8000;
inline constexpr MessageCode MSG_ORDER_DOWNLOAD_RESPONSE = 8002;
inline constexpr MessageCode MSG_TRADE_DOWNLOAD_REQUEST = 8110;
inline constexpr MessageCode MSG_TRADE_DOWNLOAD_RESPONSE = 8112;
inline constexpr MessageCode MSG_TRADE_HISTORY_REQUEST = 8113;
inline constexpr MessageCode MSG_TRADE_HISTORY_RESPONSE = 8115;
inline constexpr MessageCode MSG_DLL_LIST_REQUEST = 9213;
inline constexpr MessageCode MSG_DLL_LIST_RESPONSE = 9214;
inline constexpr MessageCode MSG_DLL_UPDATE_REQUEST = 9225;
inline constexpr MessageCode MSG_DLL_UPDATE_RESPONSE = 9226;
inline constexpr MessageCode MSG_PLUGIN_PROFILE_RECORD = 9231;
inline constexpr MessageCode MSG_USER_PREFERENCES_REQUEST = 25020;
inline constexpr MessageCode MSG_USER_PREFERENCES_RESPONSE = 25022;
inline constexpr MessageCode MSG_MASTER_TIME_REQUEST = 60047;
inline constexpr MessageCode MSG_MASTER_TIME_RESPONSE = 60048;
inline constexpr MessageCode MSG_BHAVCOPY_REQUEST = 60069;
inline constexpr MessageCode MSG_BHAVCOPY_RESPONSE = 60071;
inline constexpr MessageCode MSG_SYMBOL_INFO_MASTER_TIME_REQUEST = 60074;
inline constexpr MessageCode MSG_SYMBOL_INFO_MASTER_TIME_RESPONSE = 60075;
inline constexpr MessageCode MSG_HOLIDAY_REQUEST = 60079;
inline constexpr MessageCode MSG_HOLIDAY_RESPONSE = 60081;
inline constexpr MessageCode MSG_OPTION_VOLATILITY_REQUEST = 60088;
inline constexpr MessageCode MSG_OPTION_VOLATILITY_RESPONSE = 60090;  // also the download step
inline constexpr MessageCode MSG_OPTION_VOLATILITY_TIME_REQUEST = 60092;
inline constexpr MessageCode MSG_OPTION_VOLATILITY_TIME_RESPONSE = 60093;
inline constexpr MessageCode MSG_UNDERLINE_MASTER_REQUEST = 60112;
inline constexpr MessageCode MSG_UNDERLINE_MASTER_RESPONSE = 60114;
inline constexpr MessageCode MSG_UNDERLINE_MASTER_TIME_REQUEST = 60115;
inline constexpr MessageCode MSG_UNDERLINE_MASTER_TIME_RESPONSE = 60116;

// ---- Requests outside the catalogue -------------------------------------------------
inline constexpr MessageCode MSG_MASTER_UPDATE_REQUEST = 8127;  // master updates above a sequence
inline constexpr MessageCode MSG_EXCHANGE_SUBSCRIBE = 9241;     // one per exchange at the end

// ---- Messages the server sends on its own ----------------------------------------
inline constexpr MessageCode MSG_SERVER_ERROR = 12;
inline constexpr MessageCode MSG_SERVER_TEXT = 13;
inline constexpr MessageCode MSG_SPIN_ERROR = 16;
inline constexpr MessageCode MSG_NOT_IMPLEMENTED = 17;  // a second 10002 names the request
inline constexpr MessageCode MSG_LOGOUT_REPLY = 102;
inline constexpr MessageCode MSG_GATEWAY_STATUS = 108;
inline constexpr MessageCode MSG_EXCHANGE_SETTINGS = 109;
inline constexpr MessageCode MSG_USER_MASTER_RECORD = 113;
inline constexpr MessageCode MSG_IGNORED_116 = 116;  // read to its end, no effect
inline constexpr MessageCode MSG_SURVEILLANCE_GROUP = 118;
inline constexpr MessageCode MSG_SURVEILLANCE_VALUES = 121;
inline constexpr MessageCode MSG_USER_MAP_CHANGE = 127;
inline constexpr MessageCode MSG_CLIENT_STATUS = 129;
inline constexpr MessageCode MSG_IGNORED_138 = 138;  // read to its end, no effect
inline constexpr MessageCode MSG_BROADCAST_GATEWAY_STATUS = 155;
inline constexpr MessageCode MSG_IGNORED_185 = 185;  // read to its end, no effect
inline constexpr MessageCode MSG_USE_BALANCE = 188;
inline constexpr MessageCode MSG_USE_BALANCE_END = 190;
inline constexpr MessageCode MSG_RMS_NOTICE = 258;  // tag 20037 = 12: square-up
inline constexpr MessageCode MSG_USER_EXCHANGE_PERMISSION = 275;
inline constexpr MessageCode MSG_SYMBOL_INFO_RECORD = 373;
inline constexpr MessageCode MSG_ACCESS_PROPERTY = 390;
inline constexpr MessageCode MSG_BROKER_INFO = 399;
inline constexpr MessageCode MSG_BROKER_SEGMENTS = 407;
inline constexpr MessageCode MSG_BROKER_LINKS = 408;
inline constexpr MessageCode MSG_SERVER_POSITIONS = 431;
inline constexpr MessageCode MSG_CONTRACT_RULE_STAGE = 447;
inline constexpr MessageCode MSG_CONTRACT_RULES_DROP = 449;
inline constexpr MessageCode MSG_CONTRACT_RULES_COMMIT = 450;
inline constexpr MessageCode MSG_CONTRACT_RULE_LIVE = 451;
inline constexpr MessageCode MSG_ERROR_REPORT_ROW = 506;
inline constexpr MessageCode MSG_PLUGIN_FILE = 6003;
inline constexpr MessageCode MSG_RESTART_REQUEST = 6009;
inline constexpr MessageCode MSG_MASTER_RECORD = 7001;
inline constexpr MessageCode MSG_MASTER_STEP = 7033;
inline constexpr MessageCode MSG_ORDER_DOWNLOAD_RECORD = 8001;  // handled as an order update
inline constexpr MessageCode MSG_TRADE_DOWNLOAD_RECORD = 8111;
inline constexpr MessageCode MSG_TRADE_HISTORY_ITEM = 8114;
inline constexpr MessageCode MSG_CONTRACT_PRICES = 8126;
inline constexpr MessageCode MSG_MASTER_UPDATE_RECORD = 8128;
inline constexpr MessageCode MSG_MASTER_UPDATE_STEP = 8129;
inline constexpr MessageCode MSG_ORDER_UPDATE = 9000;
inline constexpr MessageCode MSG_ORDER_ERROR = 9010;
inline constexpr MessageCode MSG_LIVE_TRADE = 9101;
inline constexpr MessageCode MSG_TRADE_CLIENT_CHANGE = 9102;
inline constexpr MessageCode MSG_EOD_POSITION = 9108;
inline constexpr MessageCode MSG_POSITION_HISTORY = 9112;
inline constexpr MessageCode MSG_EOD_POSITIONS_START = 9114;
inline constexpr MessageCode MSG_NETPOSITION_RECALC = 9116;
inline constexpr MessageCode MSG_NOTIFICATION_PREFERENCE = 25021;
inline constexpr MessageCode MSG_EXCHANGE_MESSAGE = 60000;
inline constexpr MessageCode MSG_POSITION_TRADE = 60004;
inline constexpr MessageCode MSG_STATUS_TEXTS = 60015;
inline constexpr MessageCode MSG_MASTER_TIME = 60046;
inline constexpr MessageCode MSG_CLOSING_PRICE_RECORD = 60070;
inline constexpr MessageCode MSG_SYMBOL_INFO_TIME = 60073;
inline constexpr MessageCode MSG_HOLIDAY_RECORD = 60080;
inline constexpr MessageCode MSG_OPT_VOLATILITY_RECORD = 60089;
inline constexpr MessageCode MSG_VOLATILITY_TIME = 60091;
inline constexpr MessageCode MSG_UNDERLYING_RECORD = 60113;

// ---- Plug-in messages the session builds ---------------------------------------------
inline constexpr MessageCode PLG_LOGOUT = 30023;
inline constexpr MessageCode PLG_HOST_QUERY = 32032;      // clients of an exchange
inline constexpr MessageCode PLG_CONTRACT_QUERY = 32107;  // which contract rule applies
inline constexpr MessageCode PLG_CONTRACT_REPLY = 32108;

}  // namespace VRK::Net
