#pragma once
// The main window's browser arguments, typed out again rather than taken from the program, so a changed
// character in either shows. The manifest's tests and the window record's compare against this one copy.
namespace mv::test {

inline constexpr char kTypedBrowserArguments[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,WebRtcScreenshareSwEncoding,"
    "CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,AllowAggressiveThrottlingWithWebSocket,"
    "UseEcoQoSForBackgroundProcess,HardwareMediaKeyHandling,MediaSessionService "
    "--autoplay-policy=no-user-gesture-required --enable-gpu-rasterization --enable-zero-copy "
    "--force_high_performance_gpu --disable-renderer-backgrounding --disable-background-timer-throttling "
    "--disable-backgrounding-occluded-windows";

}  // namespace mv::test
