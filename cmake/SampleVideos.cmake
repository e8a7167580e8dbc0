# The clips template content plays from <assets>/StreamingAssets/Video, made by the ffmpeg
# program from its own generated sources (no media is downloaded). They are build outputs
# (ignored by git); a build without ffmpeg has none and template videos stay blank.
find_program(HOLO_FFMPEG ffmpeg)
set(HOLO_VIDEO_DIR ${CMAKE_SOURCE_DIR}/assets/StreamingAssets/Video)
if(NOT HOLO_FFMPEG)
    message(WARNING "ffmpeg not found: the sample template clips are not made")
    return()
endif()
set(holo_x264 -c:v libx264 -preset veryfast -g 30 -threads 1 -pix_fmt yuv420p -an)
# Template surfaces loop their clips, so each clip is a palindrome: frames 0..90 and then 89..1,
# 180 frames (6 s at 30 fps) whose last frame leads into the first as any frame into the next.
set(holo_palindrome
    "[0:v]trim=end_frame=91,setpts=PTS-STARTPTS,split[forth][mirror]$<SEMICOLON>[mirror]reverse,trim=start_frame=1:end_frame=90,setpts=PTS-STARTPTS[back]$<SEMICOLON>[forth][back]concat=n=2:v=1,setpts=N/30/TB")
# aurora.mp4: slowly turning colour gradients, 6 s at 30 fps.
add_custom_command(
    OUTPUT ${HOLO_VIDEO_DIR}/aurora.mp4
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HOLO_VIDEO_DIR}
    COMMAND ${HOLO_FFMPEG} -v error -y -f lavfi
            -i "gradients=s=320x320:r=30:d=4:nb_colors=4:c0=0xff2d95:c1=0x7b2dff:c2=0x00e5ff:c3=0xffb300:speed=0.03:seed=7"
            -filter_complex ${holo_palindrome} -r 30 ${holo_x264} ${HOLO_VIDEO_DIR}/aurora.mp4
    DEPENDS ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Making the sample clip aurora.mp4"
    VERBATIM)
# sparks.mp4: a game of life in neon colours, 6 s at 30 fps.
add_custom_command(
    OUTPUT ${HOLO_VIDEO_DIR}/sparks.mp4
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HOLO_VIDEO_DIR}
    COMMAND ${HOLO_FFMPEG} -v error -y -f lavfi
            -i "life=s=96x60:mold=4:r=30:ratio=0.3:seed=5:life_color=#00ffd5:death_color=#0a0014:mold_color=#5a1070,scale=384:240:flags=neighbor"
            -filter_complex ${holo_palindrome} -r 30 ${holo_x264} ${HOLO_VIDEO_DIR}/sparks.mp4
    DEPENDS ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Making the sample clip sparks.mp4"
    VERBATIM)
add_custom_target(holo_sample_videos ALL DEPENDS ${HOLO_VIDEO_DIR}/aurora.mp4 ${HOLO_VIDEO_DIR}/sparks.mp4)
