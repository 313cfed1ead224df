# Renders the manual page PAGE as plain ASCII text into OUT with CR LF line ends, for readers on
# Windows: cmake -DGROFF=... -DPAGE=... -DOUT=... -P plain_manual.cmake
execute_process(COMMAND ${GROFF} -t -man -Tascii -P-c -P-b -P-u -P-o ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
