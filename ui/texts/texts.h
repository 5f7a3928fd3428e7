// The program's own words for an erase's outcome and for the administrator's switch: the
// dialog's message boxes, the start-up gate and the command line say them the same.
// Each is a plain literal, so a use of it as it stands takes the build's execution character
// set (code page 949 in the dialog's program); QE_UTF8 makes the UTF-8 form the command line
// prints.
#pragma once

#define QE_TEXT_ERASED "정상적으로 파일이 삭제 되었습니다."
#define QE_TEXT_FAILED "파일 삭제 도중 에러가 발생했습니다."
#define QE_TEXT_REFUSED "관리자에 의해 영구삭제기능 사용이 중지된 상태입니다."
#define QE_TEXT_NO_MEMORY "메모리 부족입니다."

#define QE_UTF8(text) QE_UTF8_PASTE(text)
#define QE_UTF8_PASTE(text) u8##text
