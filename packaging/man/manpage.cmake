# Makes the manual page of one program:
#   cmake -DPROGRAM=path -DNAME=name -DINCLUDE=file.h2m -DOUTPUT=name.1 -DVERSION=x
#         [-DHELP2MAN=path] -P manpage.cmake
# With HELP2MAN, the page is help2man's, from the program's own --help and --version, with
# the hand-written sections of INCLUDE; so the options on the page are always the
# program's. Without it (a program that answers neither), the page is INCLUDE alone.
cmake_minimum_required(VERSION 3.25)

if(HELP2MAN)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
                ${HELP2MAN} --no-info --section=1 "--source=Orvik ${VERSION}" --manual=Orvik
                --include=${INCLUDE} --output=${OUTPUT}.tmp ${PROGRAM}
        TIMEOUT 60
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        file(REMOVE ${OUTPUT}.tmp)
        message(FATAL_ERROR "help2man could not make the page of ${NAME}: ${status}")
    endif()
else()
    file(READ ${INCLUDE} source)
    string(TOUPPER "${NAME}" title)
    # Each "[SECTION]" line of the include becomes a section heading.
    string(REGEX REPLACE "(^|\n)\\[([A-Z ]+)\\]" "\\1.SH \\2" body "${source}")
    file(WRITE ${OUTPUT}.tmp
         ".TH ${title} 1 \"\" \"Orvik ${VERSION}\" \"Orvik\"\n${body}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
