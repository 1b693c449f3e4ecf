// Whole screens as the user sees them, shared by the screen tests and the
// end-to-end tests: one line per row, trailing blanks dropped.
#pragma once

#include <string_view>

namespace testing_support {

// The main menu, rows 1 to 25.
inline constexpr std::string_view kMainMenuScreen = R"(
         ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄
         ▌                                                               ▐
         ▌              The TAMBRO Three-Compartment System              ▐
         ▌                                                               ▐
         ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀


                   1.        about INLET  AIR
                   2.        about INLET  SOLID WASTE
                   3.        CONDITIONS IN COMPARTMENTs

                   4.        RUN  simulation

                   5.        UPDATE default DATA
                   6.        QUIT






                   What's your option : <1 : 6 >



)";

}  // namespace testing_support
