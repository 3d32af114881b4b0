/* Calls made from C, where an enumeration's parameter may carry any int. */
#ifndef CAPI_TEST_C_CALLERS_H
#define CAPI_TEST_C_CALLERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The status of each call when given the value 99 for its enumeration. */
int PictureBytesOfPixelFormat99(void);
int TraceLevel99(void);
int ConvertBufferIntoPixelFormat99(void);

#ifdef __cplusplus
}
#endif

#endif
