#!/usr/bin/env python3
"""Reference implied volatilities for the watch refresh's IV case tables
(watch_grid_refresh_test.cpp, IvColumnsPriceOnTheUnderlyingOfTheRowsMode and
TheDemosCallAndPutOfOneStrikeShowOneCloseVolatility).

Independent of the watch's pricer: the normal distribution from math.erfc, not a
polynomial, and the volatility solved by bisection to 1e-13. Black-Scholes-Merton with
a yield q: q = r prices an option on a forward (Black-76), q = 0 on the spot.

The underlying of each mode, with its buy, sell and close prices:
  Spot       the index: its last value on either side (an index has no book), its close.
  Future     the future's last, best buy, best sell and close.
  Synthetic  K* + (C - P) e^(rT) of the at-the-money legs: from their last prices; its buy
             price from the call's buy and the put's sell, its sell price from the call's
             sell and the put's buy; its close from their closes.
A call's BuyIv takes the underlying's sell price, a put's its buy price; SellIv the other
way round; CloseIV the underlying's close with the option's close.

Run: python3 quotix/tests/iv_reference.py
"""
import math


def cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def price(spot, strike, years, rate, yield_, sigma, call):
    root = sigma * math.sqrt(years)
    d1 = (math.log(spot / strike) + (rate - yield_ + 0.5 * sigma * sigma) * years) / root
    d2 = d1 - root
    s = spot * math.exp(-yield_ * years)
    k = strike * math.exp(-rate * years)
    return s * cdf(d1) - k * cdf(d2) if call else k * cdf(-d2) - s * cdf(-d1)


def implied(spot, strike, years, rate, yield_, market, call):
    low, high = 1e-9, 5.0
    while high - low > 1e-13:
        mid = (low + high) / 2
        if price(spot, strike, years, rate, yield_, mid, call) > market:
            high = mid
        else:
            low = mid
    return (low + high) / 2 * 100


def table():
    rate, years = 0.07, 30 / 365
    index = dict(last=26010.0, close=25980.0)
    future = dict(last=26158.50, buy=26157.00, sell=26160.00, close=26131.20)
    legs_strike = 26100.0  # the first strike not below the index's 26010
    leg_call = dict(last=440.60, buy=439.00, sell=442.20, close=439.65)
    leg_put = dict(last=392.70, buy=391.10, sell=394.30, close=421.80)
    rows = {
        "CE": dict(last=499.60, buy=498.00, sell=501.20, close=497.40),
        "PE": dict(last=355.10, buy=353.50, sell=356.70, close=382.95),
    }
    grow = math.exp(rate * years)
    synthetic = dict(
        last=legs_strike + (leg_call["last"] - leg_put["last"]) * grow,
        buy=legs_strike + (leg_call["buy"] - leg_put["sell"]) * grow,
        sell=legs_strike + (leg_call["sell"] - leg_put["buy"]) * grow,
        close=legs_strike + (leg_call["close"] - leg_put["close"]) * grow,
    )
    spot = dict(last=index["last"], buy=index["last"], sell=index["last"], close=index["close"])
    for mode, under, yield_ in (("Synthetic", synthetic, rate), ("Future", future, rate), ("Spot", spot, 0.0)):
        for kind, quote in rows.items():
            call = kind == "CE"
            iv = lambda u, p: implied(u, 26000.0, years, rate, yield_, p, call)
            print(f'{{"{mode}", "{kind}", {iv(under["last"], quote["last"]):.4f}, '
                  f'{iv(under["sell" if call else "buy"], quote["buy"]):.4f}, '
                  f'{iv(under["buy" if call else "sell"], quote["sell"]):.4f}, '
                  f'{iv(under["close"], quote["close"]):.4f}}},')


def demo():
    # The demo's closes of 28JAN2027 24000 CE and PE on 17 Dec 2026: Black-76 at 15 % on
    # the index's 24000 carried at 7 % from the start of that day to the expiry's 15:30,
    # rounded to the tick of 0.05.
    rate = 0.07
    day = 1797445800  # 17 Dec 2026 00:00 IST
    expiry = 1801130400  # 28 Jan 2027 15:30 IST
    carry = (expiry - day) / (365 * 86400)
    forward = 24000 * math.exp(rate * carry)
    tick = lambda p: round(p / 0.05) * 0.05
    call = tick(price(forward, 24000, carry, rate, rate, 0.15, True))
    put = tick(price(forward, 24000, carry, rate, rate, 0.15, False))
    # The watch counts whole days: 42 to the expiry.
    years = 42 / 365
    close_forward = 24000 + (call - put) * math.exp(rate * years)
    print(f"demo closes CE {call:.2f} PE {put:.2f}")
    print(f"CloseIV CE {implied(close_forward, 24000, years, rate, rate, call, True):.4f} "
          f"PE {implied(close_forward, 24000, years, rate, rate, put, False):.4f}")
    # What pricing on the index close with Black-76 gave.
    print(f"on the index close CE {implied(24000, 24000, years, rate, rate, call, True):.4f} "
          f"PE {implied(24000, 24000, years, rate, rate, put, False):.4f}")


if __name__ == "__main__":
    table()
    demo()
