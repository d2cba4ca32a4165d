; A tiny DOS program that stands in for the kernel in the launcher's DOS machine tests.
;
; It writes to PROBE.OUT in the current folder what DOS gave it: its environment block up
; to the double zero, the word count and the program name that DOS puts behind it (with its
; zero), then the command tail's length byte from the program segment prefix at 80h
; followed by the tail itself. It ends with the exit code that the variable PROBE_EXIT gives
; in decimal (0 when the variable is missing).
;
; Built with HANG defined, it never ends after writing PROBE.OUT.
;
; Built with PAGES defined, it first writes the page-file pair KOMDAT\OCSPAGES.DAT and .IDX
; from the files that PAGES_DAT and PAGES_IDX name.
;
; An MZ executable: "nasm -f bin" with the header written out below.

bits 16
cpu 8086

section header start=0
    db 'MZ'
    dw file_size % 512              ; bytes in the last 512-byte page
    dw (file_size + 511) / 512      ; pages in the file
    dw 0                            ; relocations
    dw header_size / 16             ; header paragraphs
    dw 64                           ; paragraphs needed beyond the image (the stack)
    dw 0xFFFF                       ; paragraphs wanted at most
    dw (image_size + 15) / 16       ; SS, relative to the image: just behind it
    dw 1024                         ; SP
    dw 0                            ; checksum
    dw start                        ; IP
    dw 0                            ; CS, relative to the image
    dw 28                           ; offset of the relocation table
    dw 0                            ; overlay
    align 16, db 0
header_end:
header_size equ header_end - $$

section code follows=header vstart=0
code_start:

start:
    mov [cs:psp], es                ; DOS starts an .exe with DS = ES = its segment prefix
    push cs
    pop ds
%ifdef PAGES
    call write_pages
%endif
    mov dx, output_name
    call create_file
    mov es, [psp]
    mov es, [es:0x2C]               ; the environment's segment
    call environment_length         ; CX = bytes up to the program name's zero
    push ds
    push es
    pop ds
    xor dx, dx
    call write_block
    pop ds
    mov es, [psp]
    xor cx, cx
    mov cl, [es:0x80]
    inc cx                          ; the length byte and the tail behind it
    push ds
    push es
    pop ds
    mov dx, 0x80
    call write_block
    pop ds
    call close_file
%ifdef HANG
    jmp $
%endif
    mov es, [psp]
    mov es, [es:0x2C]
    call exit_code                  ; AL
    mov ah, 0x4C
    int 0x21

; CX = length of the environment at ES:0: the strings, the double zero, the count word and
; the zero-terminated program name.
environment_length:
    xor di, di
    cmp byte [es:di], 0             ; an empty environment is a lone zero
    je .count
.find_end:
    cmp word [es:di], 0
    je .at_end
    inc di
    jmp .find_end
.at_end:
    inc di
.count:
    inc di                          ; DI at the count word
    add di, 2
.name:
    cmp byte [es:di], 0
    je .done
    inc di
    jmp .name
.done:
    inc di
    mov cx, di
    ret

; AL = the decimal value of PROBE_EXIT in the environment at ES:0, 0 when missing.
exit_code:
    xor di, di
.entry:
    cmp byte [es:di], 0
    je .missing
    mov si, exit_variable
    push di
.compare:
    lodsb
    cmp al, 0
    je .found
    cmp al, [es:di]
    jne .next
    inc di
    jmp .compare
.found:
    add sp, 2
    xor bx, bx
.digit:
    mov al, [es:di]
    sub al, '0'
    cmp al, 9
    ja .number_done
    mov ah, bl                      ; BL = BL * 10 + digit
    shl bl, 1
    shl bl, 1
    add bl, ah
    shl bl, 1
    add bl, al
    inc di
    jmp .digit
.number_done:
    mov al, bl
    ret
.next:
    pop di
.skip:
    inc di
    cmp byte [es:di - 1], 0
    jne .skip
    jmp .entry
.missing:
    xor al, al
    ret

; Creates (or truncates) the file named at DS:DX and keeps its handle; ends with code 99
; on failure.
create_file:
    mov ah, 0x3C
    xor cx, cx
    int 0x21
    jc fail
    mov [cs:handle], ax
    ret

; Writes CX bytes from DS:DX to the open file; ends with code 99 on failure.
write_block:
    mov ah, 0x40
    mov bx, [cs:handle]
    int 0x21
    jc fail
    ret

close_file:
    mov ah, 0x3E
    mov bx, [cs:handle]
    int 0x21
    ret

fail:
    mov ax, 0x4C63
    int 0x21

%ifdef PAGES
write_pages:
    mov ah, 0x39
    mov dx, pages_folder
    int 0x21                        ; an existing folder is fine
    mov dx, pages_dat_name
    call create_file
    mov dx, pages_dat
    mov cx, pages_dat_end - pages_dat
    call write_block
    call close_file
    mov dx, pages_idx_name
    call create_file
    mov dx, pages_idx
    mov cx, pages_idx_end - pages_idx
    call write_block
    call close_file
    ret

pages_folder:   db 'KOMDAT', 0
pages_dat_name: db 'KOMDAT\OCSPAGES.DAT', 0
pages_idx_name: db 'KOMDAT\OCSPAGES.IDX', 0
pages_dat:      incbin PAGES_DAT
pages_dat_end:
pages_idx:      incbin PAGES_IDX
pages_idx_end:
%endif

output_name:    db 'PROBE.OUT', 0
exit_variable:  db 'PROBE_EXIT=', 0
psp:            dw 0
handle:         dw 0

code_end:
image_size equ code_end - code_start
file_size equ header_size + image_size
