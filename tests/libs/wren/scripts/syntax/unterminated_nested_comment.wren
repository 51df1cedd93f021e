System.print("nope") /* /* nested
*/ still inside the outer comment
never closed // expect error: Error: Unterminated block comment.