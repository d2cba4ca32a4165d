# SPDX-License-Identifier: MIT
# cmake -DSCDOC=... -DEPOCH=... -DSOURCE=page.scd -DPAGE=page -DOUTPUT=page.gz -P make_page.cmake
# Converts one scdoc page, with the launcher under its installed name, into a page (PAGE,
# for packaging tools that install and compress pages themselves) and a gzipped page.
file(READ ${SOURCE} text)
string(REGEX REPLACE "^launcher\\(1\\)" "quelma-launcher(1)" text "${text}")
string(REGEX REPLACE "\nlauncher - " "\nquelma-launcher - " text "${text}")
string(REPLACE "*launcher*" "*quelma-launcher*" text "${text}")
set(work ${OUTPUT}.work)
file(WRITE ${work}.scd "${text}")
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${work}.scd OUTPUT_FILE ${work} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9nc INPUT_FILE ${work} OUTPUT_FILE ${work}.gz COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${work} ${PAGE})
file(RENAME ${work}.gz ${OUTPUT})
file(REMOVE ${work}.scd)
